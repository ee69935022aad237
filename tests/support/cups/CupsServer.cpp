/*
 * Runs a private cupsd for tests and scripts. start() builds a scratch folder with its
 * configuration, opens a loopback TCP listener that stands in for the printer's socket device,
 * forks cupsd (as lp when root) and polls its Unix socket until it answers, then exports the
 * client environment and creates the queues with lpadmin. A listener thread reads each printer
 * connection to its end, stores the bytes as out-<n>.prn and appends the path to outputs_ under
 * mutex_, waking waitForOutputs. Static helpers query jobs over IPP through whatever server the
 * process environment names, and split an output into its PJL head, PDF body and page count.
 * stop() undoes start() in reverse and tolerates a half-finished start.
 */
#include "tests/support/cups/CupsServer.h"

#include <arpa/inet.h>
#include <cups/cups.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace qv::testsupport {

namespace {

// addPrinter, addBrokenPrinter and addPrinterWithTrays (as a patched copy) all use this PPD; only
// addPrinterWithDriver does not.
constexpr const char* kPpd = "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd";

// True only if the file opened and every write succeeded; an empty text still creates or truncates
// the file, which addBrokenPrinter relies on.
bool writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// Globals because an nftw callback gets no user pointer; start() sets them from getpwnam("lp")
// before the walk that reads them.
uid_t gLpUid = 0;
gid_t gLpGid = 0;
// lchown changes a symlink itself rather than its target; a nonzero return stops the walk.
int chownToLp(const char* path, const struct stat*, int, struct FTW*) {
    return ::lchown(path, gLpUid, gLpGid);
}
// Used with FTW_DEPTH, so a folder's entries go before the folder; remove() deletes both files and
// the then-empty folders.
int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
    return ::remove(path);
}

void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The client side's own folder (its HOME and client configuration): one per process,
// so that every server of a test binary finds the same one.
std::string clientFolderOfThisProcess() {
    // Keyed by pid, so test binaries running side by side get separate folders while every server
    // in one process shares one.
    return "/tmp/qvcups-client." + std::to_string(::getpid());
}

// libcups reads HOME once, at its first call in a thread, and keeps it. A test that
// calls libcups before its server starts would otherwise fix the real user's home,
// and the user-default printer would then be read from, and written to, the real
// ~/.cups/lpoptions. HOME is the servers' client home from the start instead.
const bool gHomeFixed = [] {
    ::setenv("HOME", (clientFolderOfThisProcess() + "/home").c_str(), 1);
    // The value is unused; it exists so the setenv runs while this file's statics are initialised.
    return true;
}();

}  // namespace

// Binary read, so bytes come back unchanged; a missing file and an empty one both give "".
std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

CupsServer::CupsServer() : CupsServer(Options{}) {}

// QV_KEEP_CUPS overrides whatever keepFolder the caller passed. On failure ok_ is false and error_
// says why; the destructor still calls stop(), whose steps each check their own member.
CupsServer::CupsServer(Options options) : options_(std::move(options)) {
    if (std::getenv("QV_KEEP_CUPS"))
        options_.keepFolder = true;
    ok_ = start();
}

CupsServer::~CupsServer() {
    stop();
}

bool CupsServer::start() {
    // Empty option: a fresh mkdtemp folder. A given folder is reused, and mkdir failing because it
    // exists is ignored.
    if (options_.folder.empty()) {
        char tmpl[] = "/tmp/qvcups.XXXXXX";
        if (!::mkdtemp(tmpl)) {
            error_ = std::string("mkdtemp: ") + std::strerror(errno);
            return false;
        }
        folder_ = tmpl;
    } else {
        folder_ = options_.folder;
        ::mkdir(folder_.c_str(), 0755);
    }
    // The paths named in cups-files.conf below, plus out for the listener and tooltmp for the
    // TMPDIR of runTool's children.
    for (const char* sub : {"spool", "spool/tmp", "cache", "state", "log", "ppd", "out", "tooltmp"}) {
        ::mkdir((folder_ + "/" + sub).c_str(), 0755);
    }
    // The pid-keyed folder is wiped first, so nothing from an earlier server of this process
    // survives into this one.
    clientFolder_ = clientFolderOfThisProcess();
    ::nftw(clientFolder_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);  // what an earlier server left
    for (const std::string& sub : {clientFolder_, clientFolder_ + "/client", clientFolder_ + "/home"}) {
        ::mkdir(sub.c_str(), 0700);
    }
    ::chmod(folder_.c_str(), 0755);
    // cupsd listens only on this Unix socket, with no TCP port, so servers in parallel test
    // binaries do not collide.
    socket_ = folder_ + "/cups.sock";
    const bool root = ::geteuid() == 0;
    // No authentication and every request allowed; PreserveJobHistory keeps finished jobs so
    // jobIds and jobAttributes can still see them.
    std::string conf =
        "LogLevel warn\n"
        "Listen " +
        socket_ +
        "\n"
        "Browsing No\nDefaultAuthType None\nWebInterface No\nJobRetryLimit 0\nPreserveJobHistory Yes\n"
        "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
        "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
    std::string files = "FileDevice Yes\nServerRoot " + folder_ + "\nRequestRoot " + folder_ +
                        "/spool\nCacheDir " + folder_ + "/cache\nStateDir " + folder_ + "/state\nTempDir " +
                        folder_ + "/spool/tmp\nErrorLog " + folder_ + "/log/error_log\nAccessLog " + folder_ +
                        "/log/access_log\nPageLog " + folder_ + "/log/page_log\n";
    if (root)
        files += "User lp\nGroup lp\n";
    if (!writeText(folder_ + "/cupsd.conf", conf) || !writeText(folder_ + "/cups-files.conf", files)) {
        error_ = "cannot write the configuration in " + folder_;
        return false;
    }
    // The chown walk comes after the configuration is written, so those files become lp's too and
    // cupsd, running as lp, can use the whole tree.
    if (root) {
        struct passwd* pw = ::getpwnam("lp");
        if (!pw) {
            error_ = "there is no user lp to run cupsd as";
            return false;
        }
        gLpUid = pw->pw_uid;
        gLpGid = pw->pw_gid;
        ::nftw(folder_.c_str(), chownToLp, 16, FTW_PHYS);
    }

    // The loopback listener that plays the printer.
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, 16) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        error_ = std::string("loopback listener: ") + std::strerror(errno);
        return false;
    }
    port_ = ntohs(addr.sin_port);
    // Started before any queue exists, so no job can find the device port closed.
    listener_ = std::thread([this] { listen(); });

    std::string logPath = folder_ + "/log/cupsd.out";
    // The child sends its output to cupsd.out, reads /dev/null, and drops groups, then gid, then
    // uid, since after setuid it could no longer change the others. -f keeps cupsd in the
    // foreground so cupsd_ remains its pid; 126 marks a failed drop, 127 a failed exec.
    cupsd_ = ::fork();
    if (cupsd_ == 0) {
        int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0)
            ::dup2(null, 0);
        if (root) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(gLpGid) != 0 || ::setuid(gLpUid) != 0)
                ::_exit(126);
        }
        std::string c = folder_ + "/cupsd.conf", s = folder_ + "/cups-files.conf";
        ::execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", c.c_str(), "-s", s.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (cupsd_ < 0) {
        error_ = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    // Wait until cupsd answers on its socket.
    bool up = false;
    // Up to 400 tries 25 ms apart, about 10 s. Each failed try also reaps cupsd, so an early exit
    // is reported with its logs instead of as a time-out.
    for (int i = 0; i < 400 && !up; ++i) {
        int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un un{};
        un.sun_family = AF_UNIX;
        std::strncpy(un.sun_path, socket_.c_str(), sizeof un.sun_path - 1);
        up = ::connect(s, reinterpret_cast<sockaddr*>(&un), sizeof un) == 0;
        ::close(s);
        int status = 0;
        if (!up && ::waitpid(cupsd_, &status, WNOHANG) == cupsd_) {
            cupsd_ = -1;
            error_ =
                "cupsd ended at start: " + readWholeFile(logPath) + readWholeFile(folder_ + "/log/error_log");
            return false;
        }
        if (!up)
            sleepMs(25);
    }
    if (!up) {
        error_ = "cupsd does not answer on " + socket_;
        return false;
    }
    // Exported before lpadmin runs so runTool's children reach this server, and lpoptions -d then
    // stores the default under the client HOME.
    exportEnvironment();
    for (const auto& p : options_.printers) {
        if (!addPrinter(p))
            return false;
    }
    if (!options_.defaultPrinter.empty() && !runTool({"lpoptions", "-d", options_.defaultPrinter})) {
        error_ = "lpoptions -d " + options_.defaultPrinter + " failed";
        return false;
    }
    return true;
}

// The three entries exportEnvironment sets; the fixture program also writes them to env.sh.
std::vector<std::string> CupsServer::environment() const {
    return {"CUPS_SERVER=" + socket_, "CUPS_SERVERROOT=" + clientFolder_ + "/client",
            "HOME=" + clientFolder_ + "/home"};
}

void CupsServer::exportEnvironment() const {
    for (const auto& e : environment()) {
        auto eq = e.find('=');
        ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    ::unsetenv("PRINTER");
    ::unsetenv("LPDEST");
    // Also set through the library call, since libcups in this process may already have read
    // CUPS_SERVER.
    cupsSetServer(socket_.c_str());
}

// The child inherits the exported environment; stdout and stderr share tool.out, overwritten by
// every call and read only after waitpid. True only for a normal exit with status 0, so an exec
// failure (127) or a signal gives false.
bool CupsServer::runTool(const std::vector<std::string>& argv, std::string* output) const {
    std::string outPath = folder_ + "/log/tool.out";
    pid_t pid = ::fork();
    if (pid == 0) {
        int fd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        // The tools' temporary files stay in the folder, whatever TMPDIR the test left behind.
        ::setenv("TMPDIR", (folder_ + "/tooltmp").c_str(), 1);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return false;
    if (output)
        *output = readWholeFile(outPath);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool CupsServer::addPrinter(const std::string& name) {
    return addQueue(name, kPpd);
}

// Inserts an InputSlot option, default Upper, just before the ColorModel option in a copy of the
// PPD, written per queue as ppd-<name>.ppd.
bool CupsServer::addPrinterWithTrays(const std::string& name) {
    std::string ppd = readWholeFile(kPpd);
    const std::string before = "*JCLOpenUI *ColorModel";
    auto at = ppd.find(before);
    if (at == std::string::npos) {
        error_ = std::string(kPpd) + " has no ColorModel option to put the trays before";
        return false;
    }
    ppd.insert(at,
               "*JCLOpenUI *InputSlot/Media Source: PickOne\n"
               "*OrderDependency: 100 JCLSetup *InputSlot\n"
               "*DefaultInputSlot: Upper\n"
               "*InputSlot Upper/Upper Tray: \"@PJL SET MEDIASOURCE=UPPER<0A>\"\n"
               "*InputSlot Lower/Lower Tray: \"@PJL SET MEDIASOURCE=LOWER<0A>\"\n"
               "*InputSlot Tray3/Tray 3: \"@PJL SET MEDIASOURCE=TRAY3<0A>\"\n"
               "*InputSlot Photo/Photo Tray: \"@PJL SET MEDIASOURCE=PHOTO<0A>\"\n"
               "*JCLCloseUI: *InputSlot\n\n");
    std::string path = folder_ + "/ppd-" + name + ".ppd";
    if (!writeText(path, ppd)) {
        error_ = "cannot write " + path;
        return false;
    }
    return addQueue(name, path);
}

// No PPD path, so addQueue omits -P and lpadmin gets the model through -m; the device is still the
// listener.
bool CupsServer::addPrinterWithDriver(const std::string& name, const std::string& model) {
    return addQueue(name, "", "", {"-m", model});
}

// The blocker is a regular file, so the device path below it cannot be created by any user, root
// included.
bool CupsServer::addBrokenPrinter(const std::string& name) {
    // The device file lies below a regular file, so even a server running as root cannot open it.
    std::string blocker = folder_ + "/log/not-a-folder";
    if (!writeText(blocker, "")) {
        error_ = "cannot write " + blocker;
        return false;
    }
    return addQueue(name, kPpd, "file://" + blocker + "/" + name + ".prn");
}

bool CupsServer::addQueue(const std::string& name, const std::string& ppd, const std::string& deviceUri,
                          const std::vector<std::string>& extra) {
    // No SNMP page-count query: the listener is no SNMP agent, and the query only waits out its time-out.
    std::string uri =
        deviceUri.empty() ? "socket://127.0.0.1:" + std::to_string(port_) + "/?snmp=false" : deviceUri;
    std::string out;
    std::vector<std::string> args{"lpadmin", "-p", name, "-E", "-v", uri};
    if (!ppd.empty()) {
        args.push_back("-P");
        args.push_back(ppd);
    }
    args.insert(args.end(), extra.begin(), extra.end());
    if (!runTool(args, &out)) {
        error_ = "lpadmin -p " + name + " failed: " + out;
        return false;
    }
    return true;
}

bool CupsServer::deletePrinter(const std::string& name) {
    return runTool({"lpadmin", "-x", name});
}

// Serves one connection at a time and reads it until the peer closes. The 100 ms accept poll and
// 200 ms read poll let stop() end the thread even mid-connection; n counts only stored outputs, so
// files are numbered 1, 2, 3 without gaps.
void CupsServer::listen() {
    int n = 0;
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        int c = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            continue;
        std::string data;
        char buf[65536];
        for (;;) {
            pollfd q{c, POLLIN, 0};
            if (::poll(&q, 1, 200) == 0) {
                if (stopping_)
                    break;
                continue;
            }
            ssize_t got = ::read(c, buf, sizeof buf);
            if (got <= 0)
                break;
            data.append(buf, static_cast<std::size_t>(got));
        }
        ::close(c);
        // A connection that sent nothing stores no file and wakes no waiter.
        if (data.empty())
            continue;  // a probe without a job
        std::string path = folder_ + "/out/out-" + std::to_string(++n) + ".prn";
        writeText(path, data);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            outputs_.push_back(path);
        }
        arrived_.notify_all();
    }
}

std::vector<std::string> CupsServer::outputs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return outputs_;
}

// The predicate is checked before waiting, so outputs that arrived earlier count; false only when
// fewer than n exist at the time-out.
bool CupsServer::waitForOutputs(std::size_t n, int timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return outputs_.size() >= n; });
}

// Uses CUPS_HTTP_DEFAULT, so it asks whichever server the process environment names. Only
// job-group attributes are kept, each as text cut to fit 2048 bytes; the map is empty when the
// request fails.
std::map<std::string, std::string> CupsServer::jobAttributes(int jobId) {
    std::map<std::string, std::string> out;
    ipp_t* req = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    std::string uri = "ipp://localhost/jobs/" + std::to_string(jobId);
    ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
    ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "all");
    ipp_t* resp = cupsDoRequest(CUPS_HTTP_DEFAULT, req, "/");
    if (!resp)
        return out;
    for (ipp_attribute_t* a = ippFirstAttribute(resp); a; a = ippNextAttribute(resp)) {
        if (!ippGetName(a) || ippGetGroupTag(a) != IPP_TAG_JOB)
            continue;
        char buf[2048];
        ippAttributeString(a, buf, sizeof buf);
        out[ippGetName(a)] = buf;
    }
    ippDelete(resp);
    return out;
}

// CUPS_WHICHJOBS_ALL includes completed jobs; ascending ids give oldest first.
std::vector<int> CupsServer::jobIds() {
    cups_job_t* jobs = nullptr;
    int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    std::vector<int> ids;
    for (int i = 0; i < n; ++i)
        ids.push_back(jobs[i].id);
    cupsFreeJobs(n, jobs);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Polls every 50 ms, so the default 30000 ms makes up to 601 requests. The state may come as a
// number or a keyword; atoi("completed") is 0, so keywords are mapped. Canceled, aborted and
// completed are the three highest states, so >= CANCELED means the job ended.
int CupsServer::waitForJobEnd(int jobId, int timeoutMs) {
    for (int waited = 0; waited <= timeoutMs; waited += 50) {
        auto attrs = jobAttributes(jobId);
        auto it = attrs.find("job-state");
        if (it != attrs.end()) {
            int state = std::atoi(it->second.c_str());
            if (state == 0) {  // textual form
                if (it->second == "completed")
                    state = IPP_JSTATE_COMPLETED;
                if (it->second == "canceled")
                    state = IPP_JSTATE_CANCELED;
                if (it->second == "aborted")
                    state = IPP_JSTATE_ABORTED;
            }
            if (state >= IPP_JSTATE_CANCELED)
                return state;
        }
        sleepMs(50);
    }
    return 0;
}

// From the first %PDF through the last %%EOF (5 bytes, hence +5); when no %%EOF follows, the rest
// of the output. For "@PJL...\n%PDF-1.4 ... %%EOF\n" the PJL head and the final newline are
// dropped.
std::string CupsServer::pdfOf(const std::string& output) {
    auto begin = output.find("%PDF");
    if (begin == std::string::npos)
        return {};
    auto end = output.rfind("%%EOF");
    if (end == std::string::npos || end < begin)
        return output.substr(begin);
    return output.substr(begin, end + 5 - begin);
}

// Only text before the first %PDF is scanned, or the whole output when there is none. Each kept
// line starts at @PJL, dropping whatever precedes it on that line.
std::vector<std::string> CupsServer::pjlLines(const std::string& output) {
    std::vector<std::string> lines;
    std::string head = output.substr(0, output.find("%PDF"));
    std::istringstream in(head);
    std::string line;
    while (std::getline(in, line)) {
        auto at = line.find("@PJL");
        if (at != std::string::npos)
            lines.push_back(line.substr(at));
    }
    return lines;
}

namespace {

// The page count qpdf reads from the document's page tree, or -1.
int pagesInTree(const std::string& pdf) {
    // qpdf needs a file, so the PDF goes to a temporary one, with short writes retried until every
    // byte is out. Any failure gives -1, and the file is unlinked in every case past mkstemp.
    char name[] = "/tmp/qvcups-pages.XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0)
        return -1;
    bool written = true;
    for (std::size_t at = 0; written && at < pdf.size();) {
        const ssize_t n = ::write(fd, pdf.data() + at, pdf.size() - at);
        written = n > 0;
        at += written ? static_cast<std::size_t>(n) : 0;
    }
    ::close(fd);
    int pages = -1;
    if (written) {
        const std::string command = std::string("qpdf --show-npages '") + name + "' 2>/dev/null";
        if (FILE* out = ::popen(command.c_str(), "r")) {
            if (std::fscanf(out, "%d", &pages) != 1)
                pages = -1;
            ::pclose(out);
        }
    }
    ::unlink(name);
    return pages;
}

}  // namespace

// Fallback count: "/Type", optional spaces or line breaks, then "/Page" not followed by "s".
// "/Type/Page" and "/Type /Page" count; "/Type /Pages" does not.
int CupsServer::countPages(const std::string& pdf) {
    if (const int inTree = pagesInTree(pdf); inTree >= 0)
        return inTree;
    int pages = 0;
    for (std::size_t at = pdf.find("/Type"); at != std::string::npos; at = pdf.find("/Type", at + 5)) {
        std::size_t p = at + 5;
        while (p < pdf.size() && (pdf[p] == ' ' || pdf[p] == '\n' || pdf[p] == '\r'))
            ++p;
        if (pdf.compare(p, 5, "/Page") == 0 && (p + 5 >= pdf.size() || pdf[p + 5] != 's'))
            ++pages;
    }
    return pages;
}

// stopping_ is set and the listener joined before listenFd_ closes, since the thread polls that
// descriptor. cupsd gets SIGTERM and up to 200 × 25 ms = 5 s before SIGKILL. Cleared members make
// a second call, such as the destructor's after an explicit stop(), do nothing.
void CupsServer::stop() {
    if (listener_.joinable()) {
        stopping_ = true;
        listener_.join();
    }
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
    }
    if (cupsd_ > 0) {
        ::kill(cupsd_, SIGTERM);
        int status = 0;
        bool ended = false;
        for (int i = 0; i < 200 && !ended; ++i) {
            ended = ::waitpid(cupsd_, &status, WNOHANG) == cupsd_;
            if (!ended)
                sleepMs(25);
        }
        if (!ended) {
            ::kill(cupsd_, SIGKILL);
            ::waitpid(cupsd_, &status, 0);
        }
        cupsd_ = -1;
    }
    if (!folder_.empty() && !options_.keepFolder) {
        ::nftw(folder_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
        folder_.clear();
    }
    if (!clientFolder_.empty() && !options_.keepFolder) {
        ::nftw(clientFolder_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
        clientFolder_.clear();
    }
}

}  // namespace qv::testsupport

namespace qv::testsupport {

// Object 1 is the catalog, 2 the page tree, 3 the font, and page i is object 4+2i with its content
// stream 5+2i; for 2 pages Kids is "4 0 R 6 0 R". Zero or negative pages give an empty Kids array
// with that count.
bool writeTestPdf(const std::string& path, int pages) {
    std::vector<std::string> objects;
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int i = 0; i < pages; ++i)
        kids += std::to_string(4 + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int i = 0; i < pages; ++i) {
        objects.push_back(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> "
            ">> /Contents " +
            std::to_string(5 + 2 * i) + " 0 R >>");
        // A heading and some lines of text, so a document is the size of a real one.
        std::string text = "BT /F1 48 Tf 100 700 Td (Page " + std::to_string(i + 1) + ") Tj ET";
        for (int line = 0; line < 12; ++line) {
            text += "\nBT /F1 12 Tf 72 " + std::to_string(600 - 20 * line) + " Td (Line " +
                    std::to_string(line + 1) + " of page " + std::to_string(i + 1) +
                    ": the quick brown fox jumps over the lazy dog.) Tj ET";
        }
        objects.push_back("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text +
                          "\nendstream");
    }
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    // Each object's byte offset is recorded before it is appended, for the xref table.
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    std::size_t xref = pdf.size();
    // Entry count is objects+1 for the free entry of object 0; each entry is exactly 20 bytes, as
    // the format's trailing space and newline ensure. With 2 pages: 7 objects, "0 8" and /Size 8.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t off : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        pdf += line;
    }
    // startxref gives the byte offset of the "xref" keyword, taken before the table was appended.
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return writeText(path, pdf);
}

}  // namespace qv::testsupport
