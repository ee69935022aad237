#pragma once
// Errors raised inside the previewer's procedures. Each procedure catches them in
// its own handler and logs "ERROR - frmPreview.<procedure>(...) - <number> : <text>".
#include <stdexcept>
#include <string>

namespace qv::preview {

class PreviewError : public std::runtime_error {
  public:
    PreviewError(long number, const std::string& description)
        : std::runtime_error(description), number_(number) {}
    long number() const { return number_; }

  private:
    long number_;
};

// A position or argument outside what the callee accepts (error 5).
class InvalidArgument : public PreviewError {
  public:
    InvalidArgument() : PreviewError(5, "Invalid procedure call or argument") {}
};

// The error number a handler logs for any exception.
long errorNumber(const std::exception& e);

}  // namespace qv::preview
