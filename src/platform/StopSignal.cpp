/*
 * raise() bumps an eventfd counter so that poll() sees it readable, and clear() drains it. raised_
 * mirrors that state, so raised() needs no read. Both ignore write and read failures.
 */
#include "platform/StopSignal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

StopSignal::StopSignal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopSignal::~StopSignal() {
  if (fd_ >= 0) ::close(fd_);
}

void StopSignal::raise() {
  raised_ = true;
  const uint64_t one = 1;
  if (fd_ >= 0 && write(fd_, &one, sizeof one) < 0) {
    // Already at its limit: still readable.
  }
}

void StopSignal::clear() {
  uint64_t n = 0;
  if (fd_ >= 0 && read(fd_, &n, sizeof n) < 0) {
    // Nothing was there.
  }
  raised_ = false;
}
