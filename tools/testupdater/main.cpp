// A stand-in for the client updater: records that it ran (its folder and
// arguments) in the file named by QV_UPDATER_RECORD, or "updater-ran.txt" in its
// current folder, and exits with QV_UPDATER_EXIT (default 0).
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char**) {
    const char* record = std::getenv("QV_UPDATER_RECORD");
    std::ofstream out(record ? record : "updater-ran.txt", std::ios::app);
    char cwd[4096] = {};
    if (!::getcwd(cwd, sizeof cwd))
        cwd[0] = '\0';
    out << "started in " << cwd << " with " << (argc - 1) << " arguments\n";
    const char* code = std::getenv("QV_UPDATER_EXIT");
    return code ? std::atoi(code) : 0;
}
