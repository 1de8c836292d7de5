// Host platform: switching between fiber stacks.
//
// switch_context(save, to) stores the running context in *save and resumes `to`; it returns
// when some other switch resumes the context stored in *save. make_context prepares a stack
// whose first resumption calls `entry` (which must never return).
//
// On x86-64 the switch is our own: it keeps the callee-saved registers and nothing else. The
// general-purpose switches (Boost.Context among them) also save and reload the SSE control
// and status word and the x87 control word on every switch, which costs more than the rest of
// the switch together; kernels never change rounding modes, so here they stay as they are.
// Elsewhere Boost.Context does the switching.
#pragma once

#include <cstddef>
#include <cstdint>

#if !defined(__x86_64__)
#include <boost/context/detail/fcontext.hpp>
#endif

namespace host_platform {

using FiberEntry = void (*)();

#if defined(__x86_64__)

extern "C" void morvalen_switch_context(void** save, void* to);

inline void switch_context(void** save, void* to) { morvalen_switch_context(save, to); }

// The stack as morvalen_switch_context leaves a suspended one: six callee-saved registers
// (zero), then the address it resumes at, then a null "return address" for the entry
// function, which is entered as if called (rsp + 8 a multiple of 16).
inline void* make_context(char* top, FiberEntry entry) {
  auto sp = (reinterpret_cast<uintptr_t>(top) - 64) & ~uintptr_t(15);
  auto* slots = reinterpret_cast<uintptr_t*>(sp);
  for (int i = 0; i < 6; ++i) slots[i] = 0;
  slots[6] = reinterpret_cast<uintptr_t>(entry);
  slots[7] = 0;
  return slots;
}

#else

namespace fiber_context_detail {
inline thread_local FiberEntry pending_entry = nullptr;
[[noreturn]] inline void start(boost::context::detail::transfer_t t) {
  *static_cast<void**>(t.data) = t.fctx;
  pending_entry();
  __builtin_unreachable();
}
}  // namespace fiber_context_detail

inline void switch_context(void** save, void* to) {
  const auto t = boost::context::detail::jump_fcontext(to, save);
  *static_cast<void**>(t.data) = t.fctx;
}

inline void* make_context(char* top, FiberEntry entry) {
  fiber_context_detail::pending_entry = entry;  // the executor has one entry function
  return boost::context::detail::make_fcontext(top, 0, fiber_context_detail::start);
}

#endif

}  // namespace host_platform
