/*
 * Console message sink: writes each message to standard error and ignores the icon.
 */
#include "Client/core/UserMessages.h"

#include <cstdio>

namespace qv {

void ConsoleMessages::show(const std::string& text, MessageIcon /*icon*/) {
    std::fprintf(stderr, "Quorvex: %s\n", text.c_str());
    std::fflush(stderr);
}

}  // namespace qv
