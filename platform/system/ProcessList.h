#pragma once
// Processes of this user by program name, from /proc: whether one runs, and ending
// them. A process counts under a name when the file name of its program (the
// executable, or the first word of its command line) equals the name, without regard
// to case. Other users' processes and the caller itself never count.
#include <string>
#include <vector>

namespace qv::sys {

// The ids of this user's processes that run the program (the caller left out).
std::vector<int> processesNamed(const std::string& programName);

// True when one such process runs.
bool processRunning(const std::string& programName);

// Asks every such process to end (SIGTERM); returns how many were asked.
int endProcesses(const std::string& programName);

}  // namespace qv::sys
