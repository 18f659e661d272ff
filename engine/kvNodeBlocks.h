#pragma once
// Fixed-size nodes of the engine's trees (members, header labels, their buttons), carved from
// blocks of one large page each. Internal to the engine.
//
// Trees are built and freed thousands of nodes at a time, on every layout. Each thread keeps a
// short list of free nodes of each kind, so that most allocations and releases touch no lock and
// no shared state; the list takes from and gives back to the shared blocks a batch at a time, and
// holds at most a few thousand nodes.

#include <cstddef>
#include <mutex>

namespace kv {

class TNodeBlocks {
public:
    static constexpr std::size_t BlockBytes = std::size_t(2) << 20;

    // Nodes of nodeSize bytes (rounded up to 16). A program makes a handful of these, each for
    // its lifetime: they are never destroyed.
    explicit TNodeBlocks(std::size_t nodeSize);
    TNodeBlocks(const TNodeBlocks&) = delete;
    TNodeBlocks& operator=(const TNodeBlocks&) = delete;

    std::size_t NodeSize() const { return FNodeSize; }
    // std::bad_alloc when no block can be had.
    void* Allocate();
    // A node of these blocks, from any thread.
    void Release(void* node) noexcept;

    // A thread's free nodes of one kind.
    struct TCache;

private:
    struct TBlock;
    friend struct TThreadCaches;

    // Kept out of line, so that the calls the thread's cache answers stay short.
    [[gnu::noinline]] void* AllocateSlow();
    [[gnu::noinline]] void ReleaseSlow(void* node) noexcept;
    void* AllocateLocked();
    void ReleaseLocked(void* node) noexcept;
    TBlock* NewBlock();
    void Link(TBlock* block);
    void Unlink(TBlock* block);
    void Refill(TCache& cache);
    void Flush(TCache& cache, std::size_t keep) noexcept;

    const std::size_t FNodeSize;
    const int FKind;
    std::mutex FLock;
    TBlock* FWithRoom = nullptr; // blocks with a free node
    TBlock* FSpare = nullptr;    // an empty block kept
};

} // namespace kv
