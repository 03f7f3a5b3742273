#pragma once

// Symbol visibility of bundles and of the framework. Bundles are built with
// hidden visibility; what the framework must find carries US_ABI_EXPORT.

#if defined(_WIN32)
#  define US_ABI_EXPORT __declspec(dllexport)
#  define US_ABI_IMPORT __declspec(dllimport)
#  define US_ABI_LOCAL
#else
#  define US_ABI_EXPORT __attribute__((visibility("default")))
#  define US_ABI_IMPORT __attribute__((visibility("default")))
#  define US_ABI_LOCAL __attribute__((visibility("hidden")))
#endif
