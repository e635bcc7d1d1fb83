#include "platform/sdl/CallbackPriority.h"

#include <SDL.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>

namespace zivolo {

namespace {

bool IsRealtime(int tid) {
  const int policy = sched_getscheduler(tid);
  if (policy < 0) return false;
  const int kind = policy & ~SCHED_RESET_ON_FORK;
  return kind == SCHED_FIFO || kind == SCHED_RR;
}

// With SCHED_RESET_ON_FORK, as RTKit asks too: a process started from the
// thread does not inherit real time.
bool SetFifo(int tid, int priority) {
  sched_param param{};
  param.sched_priority = priority;
  return sched_setscheduler(tid, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0;
}

// The highest real-time priority the process may give itself without
// privilege: its RLIMIT_RTPRIO, 0 when it has none.
int PriorityLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_RTPRIO, &limit) != 0) return 0;
  if (limit.rlim_cur == RLIM_INFINITY) return kCallbackRealtimePriority;
  return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, kCallbackRealtimePriority));
}

}  // namespace

bool MakeCallbackRealtime(int tid) {
  if (tid <= 0) return false;
  if (IsRealtime(tid)) return true;
  if (SetFifo(tid, kCallbackRealtimePriority)) return true;
  const int limit = PriorityLimit();
  if (limit >= 1 && limit < kCallbackRealtimePriority && SetFifo(tid, limit)) return true;
  // RTKit grants real time to a desktop user's threads over the system bus;
  // SDL speaks to it (and fails at once where there is no bus or no RTKit).
  return SDL_LinuxSetThreadPriorityAndPolicy(tid, SDL_THREAD_PRIORITY_TIME_CRITICAL, SCHED_RR) ==
             0 &&
         IsRealtime(tid);
}

}  // namespace zivolo
