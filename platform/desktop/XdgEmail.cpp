/*
 * Hands files to a mail client through its command line, in composeEmail's order: the portal, then
 * the mailto default's own program when mailClientWithOwnAttach matches it, then xdg-email. Both
 * command-line routes call handOver with the same watch. Each turns the outcome into a MailResult
 * whose error tells a start failure from a failing exit code.
 */
#include "platform/desktop/Browser.h"
#include "platform/desktop/HandOver.h"
#include "platform/desktop/Mail.h"

namespace qv::desktop {

namespace {

// Example: /usr/bin/foo gives foo; a path without a slash comes back whole.
std::string baseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::optional<std::string> mailClientWithOwnAttach() {
    const std::optional<DesktopCommand> app = defaultApplicationFor("x-scheme-handler/mailto");
    // Only argv[0]'s base name is compared, so any install location matches; an empty Exec line
    // gives nullopt.
    if (app && !app->argv.empty() && baseName(app->argv[0]) == "claws-mail") {
        return app->argv[0];
    }
    return std::nullopt;
}

MailResult composeWithClaws(const std::string& program, const std::vector<std::string>& files,
                            std::chrono::milliseconds watch) {
    MailResult r;
    r.via = "claws-mail";
    // One --attach followed by every file, unlike xdg-email's one per file.
    std::vector<std::string> args = {"--compose", "--attach"};
    args.insert(args.end(), files.begin(), files.end());
    const HandOverResult h = handOver(program, args, watch);
    // started false carries handOver's reason; started but not succeeded means a non-zero code
    // within the watch.
    if (!h.started) {
        r.error = program + " cannot be started: " + h.error;
    } else if (!h.succeeded()) {
        r.error = program + " ended with code " + std::to_string(h.exitCode);
    } else {
        r.handedOver = true;
    }
    return r;
}

MailResult composeWithXdgEmail(const std::vector<std::string>& files, std::chrono::milliseconds watch) {
    MailResult r;
    r.via = "xdg-email";
    std::vector<std::string> args;
    for (const std::string& f : files) {
        args.push_back("--attach");
        args.push_back(f);
    }
    const HandOverResult h = handOver("xdg-email", args, watch);
    if (!h.started) {
        r.error = "xdg-email cannot be started: " + h.error;
    } else if (!h.succeeded()) {
        // xdg-email's own codes: 1 syntax, 2 a file missing, 3 no mail client found,
        // 4 the mail client failed.
        r.error = "xdg-email ended with code " + std::to_string(h.exitCode);
        switch (h.exitCode) {
            case 2:
                r.error += " (an attachment is missing)";
                break;
            case 3:
                r.error += " (no mail client is set up)";
                break;
            case 4:
                r.error += " (the mail client failed)";
                break;
            default:
                break;
        }
    } else {
        r.handedOver = true;
    }
    return r;
}

MailResult composeEmail(const std::vector<std::string>& files) {
    if (std::optional<MailResult> viaPortal = composeWithPortal(files)) {
        return *viaPortal;
    }
    if (const std::optional<std::string> claws = mailClientWithOwnAttach()) {
        return composeWithClaws(*claws, files);
    }
    return composeWithXdgEmail(files);
}

}  // namespace qv::desktop
