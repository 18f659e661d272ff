#pragma once
// The ordering of facts by value as a balanced search tree does it: one node per distinct value
// (neither less nor greater), further record IDs of a value in a list in arrival order, every
// node allocated on its own. The engine orders by sorting instead; tests compare the two and the
// benchmark measures the difference.

#include <cstdint>
#include <memory>
#include <vector>

namespace kvtest {

class TwoPassTree {
public:
    void Add(double value, int32_t recordID) {
        ++FCount;
        FRoot = Insert(std::move(FRoot), value, recordID);
    }
    int32_t Count() const { return FCount; }
    // The IDs in ascending value order, the IDs of one value in arrival order.
    std::vector<int32_t> Ordered() const {
        std::vector<int32_t> out;
        out.reserve(static_cast<size_t>(FCount));
        Walk(FRoot.get(), out);
        return out;
    }

private:
    struct Node {
        int32_t FirstID;
        std::unique_ptr<std::vector<int32_t>> More; // created when the second ID arrives
        double Value;
        std::unique_ptr<Node> Larger, Smaller;
        int32_t Height = 1;
    };

    static int32_t Height(const std::unique_ptr<Node>& n) { return n ? n->Height : 0; }
    static void Fix(Node* n) { n->Height = 1 + std::max(Height(n->Smaller), Height(n->Larger)); }
    static std::unique_ptr<Node> RotateRight(std::unique_ptr<Node> n) {
        std::unique_ptr<Node> l = std::move(n->Smaller);
        n->Smaller = std::move(l->Larger);
        Fix(n.get());
        l->Larger = std::move(n);
        Fix(l.get());
        return l;
    }
    static std::unique_ptr<Node> RotateLeft(std::unique_ptr<Node> n) {
        std::unique_ptr<Node> r = std::move(n->Larger);
        n->Larger = std::move(r->Smaller);
        Fix(n.get());
        r->Smaller = std::move(n);
        Fix(r.get());
        return r;
    }
    std::unique_ptr<Node> Insert(std::unique_ptr<Node> n, double value, int32_t id) {
        if (!n) {
            auto node = std::make_unique<Node>();
            node->FirstID = id;
            node->Value = value;
            return node;
        }
        if (!(value < n->Value) && !(value > n->Value)) {
            if (!n->More) n->More = std::make_unique<std::vector<int32_t>>();
            n->More->push_back(id);
            return n;
        }
        if (value < n->Value)
            n->Smaller = Insert(std::move(n->Smaller), value, id);
        else
            n->Larger = Insert(std::move(n->Larger), value, id);
        Fix(n.get());
        const int32_t balance = Height(n->Smaller) - Height(n->Larger);
        if (balance > 1) {
            if (Height(n->Smaller->Smaller) < Height(n->Smaller->Larger))
                n->Smaller = RotateLeft(std::move(n->Smaller));
            return RotateRight(std::move(n));
        }
        if (balance < -1) {
            if (Height(n->Larger->Larger) < Height(n->Larger->Smaller))
                n->Larger = RotateRight(std::move(n->Larger));
            return RotateLeft(std::move(n));
        }
        return n;
    }
    static void Walk(const Node* n, std::vector<int32_t>& out) {
        if (n == nullptr) return;
        Walk(n->Smaller.get(), out);
        out.push_back(n->FirstID);
        if (n->More) out.insert(out.end(), n->More->begin(), n->More->end());
        Walk(n->Larger.get(), out);
    }

    std::unique_ptr<Node> FRoot;
    int32_t FCount = 0;
};

} // namespace kvtest
