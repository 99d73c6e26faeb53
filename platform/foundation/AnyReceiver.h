#pragma once

// For an application-wide event filter: Qt hands such a filter events for objects half destroyed and for
// the web engine's own items, whose classes carry no type information, so the sanitizer's check of the
// receiver's dynamic type would stop the program on a read that is sound.
#if defined(__GNUC__) || defined(__clang__)
#define VELMORA_ANY_RECEIVER __attribute__((no_sanitize("vptr")))
#else
#define VELMORA_ANY_RECEIVER
#endif
