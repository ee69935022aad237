#pragma once
// Fitting a document name into the width of its row: a name that is too long ends
// in "..." (like DrawText with an end ellipsis).
#include <functional>
#include <string>

namespace qv::preview {

// measure(text) gives the width of a text in pixels. Returns text unchanged when it
// fits in maxWidth, else the longest prefix (whole UTF-8 characters) followed by
// "..." that fits, or "..." alone when nothing more fits.
std::string FitWithEllipsis(const std::string& text, int maxWidth,
                            const std::function<int(const std::string&)>& measure);

}  // namespace qv::preview
