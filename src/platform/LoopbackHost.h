#pragma once
// Whether a host name or address stays on this machine: localhost, 127.0.0.0/8
// or ::1 (without brackets). Clients that may go without TLS only there ask it.
#include <string>

bool isLoopbackHost(const std::string& host);
