#pragma once

#include <cstddef>

#include "edittimecheck/CheckBase.hpp"

/// Makes one check on the heap with its default constructor; the caller owns it.
using CheckFactory = edittimecheck::CheckBase* (*)();

/// The checks the plug-in registers, in registration order.
extern const CheckFactory kRegistrationTable[];
extern const std::size_t kRegistrationTableSize;
