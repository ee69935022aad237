#pragma once
// What the spool watcher does with a claimed job: it hands the claimed document
// (the renamed ".ppf" in the spool folder) to a JobDispatch.
#include <string>

#include "Client/core/AppState.h"

namespace qv {

class JobDispatch {
  public:
    virtual ~JobDispatch() = default;
    virtual void ProcessJob(std::string& spoolPath) = 0;
};

namespace intake {

// Takes the job into the private folder and leaves it there: printing is not part
// of this build, and the clean-up at the next start or Exit removes the files.
class IntakeOnlyDispatch final : public JobDispatch {
  public:
    explicit IntakeOnlyDispatch(AppState& state) : state_(state) {}
    void ProcessJob(std::string& spoolPath) override;
    // The private-folder path of the last job taken (empty when its move failed).
    const std::string& lastJob() const { return lastJob_; }

  private:
    AppState& state_;
    std::string lastJob_;
};

}  // namespace intake
}  // namespace qv
