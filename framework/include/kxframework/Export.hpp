#pragma once

// The framework runtime is built with hidden visibility; its API is visible.
#define KXFRAMEWORK_API __attribute__((visibility("default")))
