// Early return on a failed Result, for code that unwraps many in a row (decoders, readers).
#pragma once

#include <utility>

#include "korrin/base/base.h"

// Unwraps the Result `expr` into the reference `var`; on failure returns its error unchanged from
// the enclosing function, whose own Result may hold another value type.
#define KORRIN_TRY(var, expr)                                      \
  auto var##_r = (expr);                                           \
  if (!var##_r) return ::korrin::Fail(std::move(var##_r.error())); \
  auto& var = *var##_r
