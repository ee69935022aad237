/*
 * Moves each claimed job document into the private folder and keeps the path it gets there, or an
 * empty one when it stays in the spool folder, tracing which of the two happened.
 */
#include "Client/core/ProgressLog.h"
#include "Client/core/intake/JobDispatch.h"
#include "Client/core/intake/JobIntake.h"

namespace qv::intake {

void IntakeOnlyDispatch::ProcessJob(std::string& spoolPath) {
    Trace("BEGIN - Handler.ProcessJob", 1);
    lastJob_ = MoveJobToPrivateFolder(spoolPath, state_);
    if (lastJob_.empty()) {
        Trace("Handler.ProcessJob -- the job stays in the spool folder : " + spoolPath);
    } else {
        Trace("Handler.ProcessJob -- job kept in the private folder : " + lastJob_);
    }
    Trace("END - Handler.ProcessJob", -1);
}

}  // namespace qv::intake
