#pragma once
// Starts the set-up program for "Default Settings" without waiting for it, and
// calls back when it has ended, so the open dialog can show what it imported.
#include <QObject>
#include <functional>
#include <string>
#include <vector>

#include "platform/system/Process.h"

namespace qv::options {

// Returns false when the program could not start (the callback is not called then).
bool StartAndNotify(const std::string& program, const std::vector<std::string>& args,
                    const sys::SpawnOptions& options, QObject* owner, std::function<void()> whenEnded);

}  // namespace qv::options
