/*
 * Hands out the single process-wide AppState, built on first use.
 */
#include "Client/core/AppState.h"

namespace qv {

AppState& appState() {
    static AppState state;
    return state;
}

}  // namespace qv
