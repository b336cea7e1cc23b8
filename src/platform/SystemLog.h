#pragma once
// The system log: platform glue writes its progress and error lines here, not
// to standard output. Each line goes to standard error whole, with a timestamp
// and the process and thread, so lines from service threads never interleave.

// printf-style; a trailing newline is added when the text has none.
void NSLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
