#include "dspl/infra/FftwPlanner.h"

namespace DSPL {

std::mutex& FftwPlanner::Lock() {
    static std::mutex planner;  // function-local: usable from other static initialisers
    return planner;
}

}  // namespace DSPL
