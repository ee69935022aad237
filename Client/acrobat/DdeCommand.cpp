#include "Client/acrobat/DdeCommand.h"

#include <cctype>

namespace qv::acrobat {

std::string quoteArgument(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    out += '"';
    return out;
}

std::string FileOpenExCommand(const std::string& documentPath) {
    return "[FileOpenEx(" + quoteArgument(documentPath) + ")]";
}

std::string FilePrintToExCommand(const std::string& documentPath, const std::string& deviceName,
                                 const std::string& driverName, const std::string& port) {
    return "[FilePrintToEx(" + quoteArgument(documentPath) + " " + quoteArgument(deviceName) + " " +
           quoteArgument(driverName) + " " + quoteArgument(port) + ")]";
}

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

class Reader {
  public:
    explicit Reader(const std::string& text) : s_(text) {}

    std::optional<std::vector<Command>> all(std::string& why) {
        std::vector<Command> out;
        skipBlanks();
        if (i_ >= s_.size()) {
            why = "the command text is empty";
            return std::nullopt;
        }
        while (i_ < s_.size()) {
            Command c;
            if (!one(c, why)) {
                return std::nullopt;
            }
            out.push_back(std::move(c));
            skipBlanks();
        }
        return out;
    }

  private:
    void skipBlanks() {
        while (i_ < s_.size() && isBlank(s_[i_])) {
            ++i_;
        }
    }

    bool fail(std::string& why, const std::string& text) {
        why = text + " at position " + std::to_string(i_ + 1);
        return false;
    }

    bool one(Command& c, std::string& why) {
        if (s_[i_] != '[') {
            return fail(why, "a command must begin with \"[\"");
        }
        ++i_;
        skipBlanks();
        if (i_ < s_.size() && s_[i_] == ']') {
            ++i_;
            return true;  // the empty command
        }
        while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '_')) {
            c.name += s_[i_++];
        }
        if (c.name.empty()) {
            return fail(why, "a command name is missing");
        }
        skipBlanks();
        if (i_ >= s_.size() || s_[i_] != '(') {
            return fail(why, "\"(\" is missing after " + c.name);
        }
        ++i_;
        for (;;) {
            while (i_ < s_.size() && (isBlank(s_[i_]) || s_[i_] == ',')) {
                ++i_;
            }
            if (i_ >= s_.size()) {
                return fail(why, "\")]\" is missing");
            }
            if (s_[i_] == ')') {
                ++i_;
                break;
            }
            std::string arg;
            if (s_[i_] == '"') {
                ++i_;
                bool closed = false;
                while (i_ < s_.size()) {
                    if (s_[i_] == '"') {
                        if (i_ + 1 < s_.size() && s_[i_ + 1] == '"') {
                            arg += '"';
                            i_ += 2;
                            continue;
                        }
                        ++i_;
                        closed = true;
                        break;
                    }
                    arg += s_[i_++];
                }
                if (!closed) {
                    return fail(why, "a quoted argument is not closed");
                }
            } else {
                while (i_ < s_.size() && !isBlank(s_[i_]) && s_[i_] != ',' && s_[i_] != ')') {
                    if (s_[i_] == '"' || s_[i_] == '[' || s_[i_] == ']') {
                        return fail(why, "an unquoted argument holds a quote or a bracket");
                    }
                    arg += s_[i_++];
                }
            }
            c.args.push_back(std::move(arg));
        }
        skipBlanks();
        if (i_ >= s_.size() || s_[i_] != ']') {
            return fail(why, "\"]\" is missing after " + c.name);
        }
        ++i_;
        return true;
    }

    const std::string& s_;
    size_t i_ = 0;
};

}  // namespace

std::optional<std::vector<Command>> parseCommands(const std::string& text, std::string* why) {
    std::string reason;
    Reader reader(text);
    auto out = reader.all(reason);
    if (!out && why) {
        *why = reason;
    }
    return out;
}

}  // namespace qv::acrobat
