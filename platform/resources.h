// Words for a step that failed because something ran out (descriptors, processes, memory), so the
// user learns what ran out and what needed it rather than a symptom further on.
#pragma once
#include <string>

// What to tell the user when step (what needed the resource, such as "the guardian's socket")
// failed with err: the resource that ran out and the limit to raise where errno says which;
// otherwise the step and the system's own words for err.
std::string ResourceFailureText(const char* step, int err);
// True if err says a resource ran out (descriptors, processes, memory) rather than another fault.
bool ResourceExhausted(int err);
// Whether count more descriptors can be opened now; if not, *err is the errno of the first that
// could not. For telling a failure that ran out of descriptors from others.
bool DescriptorsLeft(int count, int* err);
