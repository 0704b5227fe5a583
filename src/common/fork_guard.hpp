// A fork() made while another thread holds one of the library's locks would
// leave the child a lock that no thread of it will ever release: its first
// request would wait for ever.  Before every fork the forking thread takes
// each guarded lock, in increasing rank (the library lock first, so that no
// thread is inside a file library); after it the parent releases them and the
// child makes them anew, free.
#pragma once

namespace metoz {

struct ForkLock {
  int rank;  // the order in which the locks are taken; nested locks rank higher
  void (*lock)();
  void (*unlock)();
  void (*renew)();  // in the child: the lock made anew, unlocked
};

// Adds a lock to the guard; called from static initialisers, before any
// thread of the library runs.
void guard_at_fork(const ForkLock &lock);

}  // namespace metoz
