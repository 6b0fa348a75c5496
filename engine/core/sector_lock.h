#pragma once
// The lock that every sector read of the engine holds. A container layer that keeps read state of its own
// (open handles, caches) and is also entered outside ReadSectors takes this same lock there, so that one
// lock orders every read and two threads can never wait on each other.
#include <mutex>

std::recursive_mutex& SectorReadLock();
