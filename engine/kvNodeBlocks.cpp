// The node blocks: a block of one large page is backed by one fault where single pages written
// for the first time cost a fault each, and a tree's nodes lie together. A block goes back to the
// system when its last node is freed; one empty block is kept for the next tree.
#include "engine/kvNodeBlocks.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <utility>

#include <sanitizer/asan_interface.h>

#include "foundation/kvConsts.h"

namespace kv {

// The header at the start of each block; the nodes follow it.
struct TNodeBlocks::TBlock {
    TBlock* Prev = nullptr;
    TBlock* After = nullptr;
    bool Linked = false;
    std::size_t Live = 0;
    void* Free = nullptr;  // nodes freed, linked through their first word
    Byte* First = nullptr; // the first node
    Byte* Next = nullptr;  // nodes from here on were never used
    Byte* End = nullptr;
};

// A thread's free nodes of one kind, linked through their first word. They count as live in
// their blocks until they go back.
struct TNodeBlocks::TCache {
    void* Head = nullptr;
    std::size_t Count = 0;
    TNodeBlocks* Owner = nullptr;
};

namespace {

constexpr int MaxCachedKinds = 8;
// Nodes taken from the blocks per refill, and the most a thread keeps of a kind: enough for a
// layout of a few thousand headers to be freed and made again without going to the blocks.
constexpr std::size_t Batch = 256;
constexpr std::size_t MaxCached = 16 * Batch;

std::atomic<int> gKinds{0};

// Cached nodes stay unreadable under the address sanitizer, like the blocks' free nodes; their
// link is read and written with the node made readable for the moment.
void* PopLink(void*& head, std::size_t size) {
    void* node = head;
    ASAN_UNPOISON_MEMORY_REGION(node, size);
    head = *static_cast<void**>(node);
    return node;
}
void PushLink(void*& head, void* node, std::size_t size) {
    *static_cast<void**>(node) = head;
    head = node;
    ASAN_POISON_MEMORY_REGION(node, size);
}

} // namespace

// Plain data, so that it is usable at any point of a thread's exit; the flusher empties it once.
struct TThreadCaches {
    TNodeBlocks::TCache Caches[MaxCachedKinds];
    bool Registered;
    bool Gone;

    void FlushAll() noexcept {
        Gone = true;
        for (auto& cache : Caches)
            if (cache.Owner != nullptr) cache.Owner->Flush(cache, 0);
    }
};

namespace {

// Initial-exec: read at a fixed offset from the thread pointer, without a call per access (the
// caches are a few hundred bytes, well within what the loader sets aside).
thread_local TThreadCaches tCaches __attribute__((tls_model("initial-exec"))){};

struct TFlusher {
    ~TFlusher() { tCaches.FlushAll(); }
};

// The calling thread's cache of a kind; nil once the thread is past its caches' flush.
TNodeBlocks::TCache* ThreadCache(int kind) {
    TThreadCaches& caches = tCaches;
    if (kind >= MaxCachedKinds || caches.Gone) return nullptr;
    if (!caches.Registered) {
        caches.Registered = true;
        thread_local TFlusher flusher;
        (void)flusher;
    }
    return &caches.Caches[kind];
}

} // namespace

TNodeBlocks::TNodeBlocks(std::size_t nodeSize)
    : FNodeSize((std::max(nodeSize, sizeof(void*)) + 15) & ~std::size_t(15)), FKind(gKinds++) {}

void* TNodeBlocks::Allocate() {
    // A node of this thread's cache: what nearly every call does.
    if (FKind < MaxCachedKinds) {
        TCache& cache = tCaches.Caches[FKind];
        if (cache.Head != nullptr) {
            --cache.Count;
            return PopLink(cache.Head, FNodeSize);
        }
    }
    return AllocateSlow();
}

void* TNodeBlocks::AllocateSlow() {
    TCache* cache = ThreadCache(FKind);
    if (cache == nullptr) {
        std::lock_guard<std::mutex> guard(FLock);
        return AllocateLocked();
    }
    cache->Owner = this;
    Refill(*cache);
    --cache->Count;
    return PopLink(cache->Head, FNodeSize);
}

void TNodeBlocks::Release(void* node) noexcept {
    if (FKind < MaxCachedKinds) {
        TThreadCaches& caches = tCaches;
        TCache& cache = caches.Caches[FKind];
        if (caches.Registered && !caches.Gone && cache.Count < MaxCached && cache.Owner == this) {
            PushLink(cache.Head, node, FNodeSize);
            ++cache.Count;
            return;
        }
    }
    ReleaseSlow(node);
}

void TNodeBlocks::ReleaseSlow(void* node) noexcept {
    TCache* cache = ThreadCache(FKind);
    if (cache == nullptr) {
        std::lock_guard<std::mutex> guard(FLock);
        ReleaseLocked(node);
        return;
    }
    cache->Owner = this;
    if (cache->Count >= MaxCached) Flush(*cache, MaxCached - Batch);
    PushLink(cache->Head, node, FNodeSize);
    ++cache->Count;
}

void TNodeBlocks::Refill(TCache& cache) {
    std::lock_guard<std::mutex> guard(FLock);
    // Pushed in reverse so that the nodes come out in block order.
    void* taken[Batch];
    std::size_t n = 0;
    try {
        for (; n < Batch; ++n)
            taken[n] = AllocateLocked();
    } catch (const std::bad_alloc&) {
        if (n == 0) throw;
    }
    while (n > 0) {
        PushLink(cache.Head, taken[--n], FNodeSize);
        ++cache.Count;
    }
}

void TNodeBlocks::Flush(TCache& cache, std::size_t keep) noexcept {
    if (cache.Count <= keep) return;
    std::lock_guard<std::mutex> guard(FLock);
    while (cache.Count > keep) {
        ReleaseLocked(PopLink(cache.Head, FNodeSize));
        --cache.Count;
    }
}

void* TNodeBlocks::AllocateLocked() {
    TBlock* block = FWithRoom;
    if (block == nullptr) {
        block = FSpare != nullptr ? std::exchange(FSpare, nullptr) : NewBlock();
        Link(block);
    }
    void* node;
    if (block->Free != nullptr) {
        node = PopLink(block->Free, FNodeSize);
    } else {
        node = block->Next;
        block->Next += FNodeSize;
    }
    ++block->Live;
    if (block->Free == nullptr && static_cast<std::size_t>(block->End - block->Next) < FNodeSize) Unlink(block);
    return node;
}

void TNodeBlocks::ReleaseLocked(void* node) noexcept {
    auto* block = reinterpret_cast<TBlock*>(reinterpret_cast<std::uintptr_t>(node) & ~(BlockBytes - 1));
    // A freed node stays unreadable under the address sanitizer until it is made again.
    PushLink(block->Free, node, FNodeSize);
    if (!block->Linked) Link(block);
    if (--block->Live > 0) return;
    Unlink(block);
    if (FSpare == nullptr) {
        block->Free = nullptr;
        block->Next = block->First;
        ASAN_UNPOISON_MEMORY_REGION(block->First, static_cast<std::size_t>(block->End - block->First));
        FSpare = block;
    } else {
        ASAN_UNPOISON_MEMORY_REGION(block, BlockBytes);
        munmap(block, BlockBytes);
    }
}

TNodeBlocks::TBlock* TNodeBlocks::NewBlock() {
    // Mapped with a block's worth to spare, so that a block-aligned block can be cut out.
    void* p = mmap(nullptr, 2 * BlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    const auto aligned = (start + BlockBytes - 1) & ~(BlockBytes - 1);
    if (aligned > start) munmap(p, aligned - start);
    if (const std::size_t tail = start + 2 * BlockBytes - (aligned + BlockBytes); tail > 0)
        munmap(reinterpret_cast<void*>(aligned + BlockBytes), tail);
#ifdef MADV_HUGEPAGE
    madvise(reinterpret_cast<void*>(aligned), BlockBytes, MADV_HUGEPAGE);
#endif
    auto* block = new (reinterpret_cast<void*>(aligned)) TBlock;
    block->First = reinterpret_cast<Byte*>(aligned) + ((sizeof(TBlock) + 15) & ~std::size_t(15));
    block->Next = block->First;
    block->End = reinterpret_cast<Byte*>(aligned) + BlockBytes;
    return block;
}

void TNodeBlocks::Link(TBlock* block) {
    block->Prev = nullptr;
    block->After = FWithRoom;
    if (FWithRoom != nullptr) FWithRoom->Prev = block;
    FWithRoom = block;
    block->Linked = true;
}

void TNodeBlocks::Unlink(TBlock* block) {
    if (!block->Linked) return;
    if (block->Prev != nullptr)
        block->Prev->After = block->After;
    else
        FWithRoom = block->After;
    if (block->After != nullptr) block->After->Prev = block->Prev;
    block->Prev = block->After = nullptr;
    block->Linked = false;
}

} // namespace kv
