// The end of a program asked only for an answer on standard output (--help, --version).
#pragma once

// The exit status once the answer is printed: 0, or 1 said on standard error ("PROGRAM: cannot write
// to standard output: REASON") when standard output failed it (a full device, a closed output), so
// that a script never takes a lost answer for one.
int PrintedAnswerStatus(const char* program);
