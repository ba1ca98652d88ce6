#pragma once
// Independent pieces of one large job (thousands of items made from stored
// data, or saved) spread over a few worker threads.
#include <cstddef>
#include <functional>

namespace skarvel {

// Calls iWork(i) once for every i below iCount and returns when all calls
// have ended. With enough pieces (iMinPerThread and more for each thread) a
// few worker threads share them with the caller's thread; otherwise the
// caller runs them all. The calls run in no particular order and must not
// depend on each other. When calls raise, the exception of the lowest i is
// raised here once every thread has stopped (as if the calls had run in
// order); pieces after it may have run or not. A thread takes iChunk pieces
// at a time: fewer for pieces that each take long (a file read).
void RunInParallel(size_t iCount, const std::function<void(size_t)>& iWork, size_t iMinPerThread = 1024,
                   size_t iChunk = 64);
// The threads, the caller's included, that RunInParallel shares iCount
// pieces among (1: the caller alone); for work of that kind that shares
// its pieces in its own way.
size_t ParallelThreadCount(size_t iCount, size_t iMinPerThread);
// The cores the calling thread may run on: its CPU affinity, which taskset
// and a container's CPU set narrow (the machine's count does not); at least 1.
size_t UsableCoreCount();
// A thread a usable core, each with iMinPerThread pieces of iCount at least
// (1: the caller alone); for work that computes rather than allocates (files
// decoded), which gains from every core.
size_t CoreThreadCount(size_t iCount, size_t iMinPerThread);

}  // namespace skarvel
