#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "engine/kvQuarlex.h"
#include "engine/kvNodeBlocks.h"

namespace kv {

namespace {

// A parent chain can never be longer than this; a longer walk can only be a cycle made by
// hand through SetParent, and it ends there instead of looping.
constexpr Integer MaxChainLength = 1 << 24;

// Tracks, while nodes are attached one by one, the root of the tree each node lies in, so that an
// attachment that would close a cycle (a parent found below its own child) is recognised in
// near-constant time however deep the chains are.
class TForest {
public:
    explicit TForest(Integer count) : FSet(count), FRoot(count) {
        for (Integer i = 0; i < count; ++i)
            FSet[i] = FRoot[i] = i;
    }
    Integer Root(Integer node) { return FRoot[Find(node)]; }
    // child, a root until now, becomes a child of parent.
    void Attach(Integer child, Integer parent) {
        const Integer root = Root(parent);
        FSet[Find(child)] = Find(parent);
        FRoot[Find(parent)] = root;
    }

private:
    Integer Find(Integer node) {
        while (FSet[node] != node) {
            FSet[node] = FSet[FSet[node]];
            node = FSet[node];
        }
        return node;
    }
    std::vector<Integer> FSet;
    std::vector<Integer> FRoot;
};

} // namespace

// ================================================================ TDimMember
TDimMember::TDimMember(TDimMember* parent) : FParent(parent) {}

TDimMember::TDimMember(const String& caption) : FCaption(caption), FIsGroup(true) {}

TDimMember::~TDimMember() {
    FreeChildren();
}

TDimMembers* TDimMember::NeedChildren() {
    if (!FChildren) FChildren = std::make_unique<TDimMembers>();
    return FChildren.get();
}

bool TDimMember::HasChildren() const {
    return FChildren && FChildren->Count() > 0;
}

void TDimMember::FreeChildren() {
    if (!FChildren) return;
    // Take every child list out of its node before the nodes are freed, so freeing never
    // recurses over the depth of the tree.
    std::vector<std::unique_ptr<TDimMembers>> lists;
    lists.push_back(std::move(FChildren));
    while (!lists.empty()) {
        std::unique_ptr<TDimMembers> list = std::move(lists.back());
        lists.pop_back();
        if (!list->OwnsNodes()) continue;
        for (Integer i = 0; i < list->Count(); ++i)
            if (TDimMember* node = list->GetItem(i); node != nullptr && node->FChildren)
                lists.push_back(std::move(node->FChildren));
    }
}

TDimMember* TDimMember::AddChild() {
    return AppendChild(std::make_unique<TDimMember>(this));
}

TDimMember* TDimMember::AppendChild(std::unique_ptr<TDimMember> node) {
    TDimMember* child = node.get();
    child->FParent = this;
    NeedChildren()->Add(std::move(node));
    return child;
}

void TDimMember::Assign(const TPersistent* source) {
    const auto* member = dynamic_cast<const TDimMember*>(source);
    if (member == nullptr) {
        TStreamedObject::Assign(source);
        return;
    }
    FMemberIndex = member->FMemberIndex;
    FVisible = member->FVisible;
    FSortRank = member->FSortRank;
    FDatabaseRank = member->FDatabaseRank;
    FIsGroup = member->FIsGroup;
    FCaption = member->FCaption;
    FOriginalID = member->FOriginalID;
    FMemberID = member->FMemberID;
}

std::unique_ptr<TDimMember> TDimMember::Clone() const {
    auto copy = std::make_unique<TDimMember>();
    copy->Assign(this);
    return copy;
}

void TDimMember::MakeMemberID() {
    if (FIsGroup) {
        FOriginalID = BracketKey(FCaption);
        FMemberID = FOriginalID;
        return;
    }
    std::vector<const TDimMember*> chain;
    for (const TDimMember* node = this; node != nullptr && Integer(chain.size()) < MaxChainLength;
         node = node->FParent)
        chain.push_back(node);
    String id;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!id.empty()) id += '.';
        id += (*it)->FOriginalID;
    }
    FMemberID = std::move(id);
}

// ================================================================ node blocks
namespace {

TNodeBlocks& NodeBlocks() {
    // Never destroyed: nodes of static trees may be freed after it would be.
    static TNodeBlocks* blocks = new TNodeBlocks(sizeof(TDimMember));
    return *blocks;
}

} // namespace

void* TDimMember::operator new(std::size_t size) {
    return size == sizeof(TDimMember) ? NodeBlocks().Allocate() : ::operator new(size);
}

void TDimMember::operator delete(void* node, std::size_t size) noexcept {
    if (node == nullptr) return;
    if (size == sizeof(TDimMember))
        NodeBlocks().Release(node);
    else
        ::operator delete(node);
}

// ================================================================ TDimMembers
TDimMembers::TDimMembers(bool ownsNodes) : FOwnsNodes(ownsNodes) {}

TDimMembers::~TDimMembers() {
    // The base destructor frees what is left in the list.
    if (!FOwnsNodes) TPointerArray::Clear();
}

Integer TDimMembers::Add(std::unique_ptr<TDimMember> node) {
    const Integer index = Add(node.get());
    node.release();
    return index;
}

Integer TDimMembers::IndexOf(const TDimMember* node) const {
    return TPointerArray::IndexOf(static_cast<const void*>(static_cast<const TObject*>(node)));
}

void TDimMembers::CheckOwnsNodes() const {
    // A list that only refers to nodes cannot hand them to a tree, nor keep the ones it makes.
    if (!FOwnsNodes) throw EInvalidOperation("The member list does not own its members");
}

void TDimMembers::Clear() {
    if (FOwnsNodes)
        TObjectArray::Clear();
    else
        TPointerArray::Clear();
}

void TDimMembers::InitFromTDimension(const TDimension& dimension, std::string_view attributeName) {
    CheckOwnsNodes();
    const TIntegerArray* ids = dimension.MemberIDs();
    const Integer n = ids != nullptr ? ids->Count() : 0;
    const TAttributeList* attributes = dimension.AttributeList();

    auto nonEmpty = [](const TStringArray* list) {
        return list != nullptr && list->Count() > 0 ? list : nullptr;
    };
    const TStringArray* captions =
        attributes != nullptr ? nonEmpty(attributes->FindCaptions(attributeName)) : nullptr;
    const TStringArray* defaultCaptions =
        attributes != nullptr ? nonEmpty(attributes->FindCaptions(dimension.DefaultAttribute())) : nullptr;
    const TStringArray* stringKeys = nonEmpty(dimension.StringKeys());
    const TIntegerArray* ranks = dimension.DatabaseRanks();
    const TIntegerArray* parents = dimension.HasParentChild() ? dimension.ParentIndexes() : nullptr;

    auto key = [&](Integer m) -> String {
        if (defaultCaptions != nullptr && m < defaultCaptions->Count()) return defaultCaptions->GetItem(m);
        if (stringKeys != nullptr && m < stringKeys->Count()) return stringKeys->GetItem(m);
        return IntToStr(ids->GetItem(m));
    };
    // A parent that is no member makes a root.
    auto parentOf = [&](Integer m) -> Integer {
        if (parents == nullptr || m >= parents->Count()) return -1;
        const Integer p = parents->GetItem(m);
        return p >= 0 && p < n ? p : -1;
    };
    auto makeNode = [&](Integer m, Integer sortRank) {
        auto node = std::make_unique<TDimMember>();
        const String k = key(m);
        node->SetMemberIndex(m);
        node->SetDatabaseRank(ranks != nullptr && m < ranks->Count() ? ranks->GetItem(m) : -1);
        node->SetOriginalID(BracketKey(k));
        node->SetCaption(captions != nullptr && m < captions->Count() ? captions->GetItem(m) : k);
        node->SetSortRank(sortRank);
        return node;
    };

    Clear();

    // The members to show, in ascending member order.
    std::vector<Integer> members;
    if (const TIntegerArray* used = dimension.UsedMembers()) {
        std::vector<char> inSet(n, 0);
        for (Integer i = 0; i < used->Count(); ++i)
            if (const Integer m = used->GetItem(i); m >= 0 && m < n) inSet[m] = 1;
        if (parents != nullptr) {
            // Every used member brings its ancestors. A walk stops at a member already taken (its
            // own walk covers what lies above it), so all walks together take at most n steps.
            for (Integer i = 0; i < used->Count(); ++i) {
                const Integer m = used->GetItem(i);
                if (m < 0 || m >= n) continue;
                for (Integer p = parentOf(m), steps = 0; p >= 0 && !inSet[p] && steps < n;
                     p = parentOf(p), ++steps)
                    inSet[p] = 1;
            }
        }
        for (Integer m = 0; m < n; ++m)
            if (inSet[m]) members.push_back(m);
    } else {
        members.resize(n);
        for (Integer m = 0; m < n; ++m)
            members[m] = m;
    }

    const bool used = dimension.UsedMembers() != nullptr;
    if (parents == nullptr) {
        // With room for the group node a view appends, so the list is never moved.
        SetCapacity(static_cast<Integer>(members.size()) + 1);
        for (Integer i = 0; i < Integer(members.size()); ++i)
            Add(makeNode(members[i], used ? i : -1));
        return;
    }

    // Parent-child: make every node first, then attach them in order under their parents' nodes.
    std::vector<TDimMember*> nodeOf(n, nullptr);
    std::vector<std::unique_ptr<TDimMember>> nodes;
    nodes.reserve(members.size());
    for (Integer i = 0; i < Integer(members.size()); ++i) {
        nodes.push_back(makeNode(members[i], used ? i : members[i]));
        nodeOf[members[i]] = nodes.back().get();
    }
    // A parent link that would close a cycle (bad lookup data) leaves its member a root.
    TForest forest(n);
    for (Integer i = 0; i < Integer(members.size()); ++i) {
        const Integer m = members[i];
        const Integer p = parentOf(m);
        if (p >= 0 && nodeOf[p] != nullptr && forest.Root(p) != m) {
            forest.Attach(m, p);
            nodeOf[p]->AppendChild(std::move(nodes[i]));
        } else {
            Add(std::move(nodes[i]));
        }
    }
}

namespace {

// The first member (not a group) of the tree below members, depth first, whose member index
// is below count and matches; without recursion, so a deep tree cannot exhaust the stack.
template <typename TMatch> TDimMember* FindInTree(const TDimMembers& members, Integer count, TMatch matches) {
    std::vector<std::pair<const TDimMembers*, Integer>> stack{{&members, 0}};
    while (!stack.empty()) {
        auto& [list, index] = stack.back();
        if (index >= list->Count()) {
            stack.pop_back();
            continue;
        }
        TDimMember* node = list->GetItem(index++);
        const Integer m = node->MemberIndex();
        if (!node->IsGroup() && m >= 0 && m < count && matches(m)) return node;
        if (node->HasChildren()) stack.emplace_back(node->Children(), 0);
    }
    return nullptr;
}

} // namespace

TDimMember* TDimMembers::FindMember(std::string_view id, const TDimension& dimension) const {
    const TStringArray* keys = dimension.StringKeys();
    if (keys == nullptr) return nullptr;
    return FindInTree(*this, keys->Count(), [&](Integer m) { return keys->GetItem(m) == id; });
}

TDimMember* TDimMembers::FindMember(Integer id, const TDimension& dimension) const {
    const TIntegerArray* ids = dimension.MemberIDs();
    if (ids == nullptr) return nullptr;
    return FindInTree(*this, ids->Count(), [&](Integer m) { return ids->GetItem(m) == id; });
}

Integer TDimMembers::FindGroupCaption(std::string_view caption) const {
    for (Integer i = 0; i < Count(); ++i) {
        const String& c = GetItem(i)->Caption();
        if ((FCaseSensitive ? AnsiCompareStr(c, caption) : AnsiCompareText(c, caption)) == 0) return i;
    }
    return -1;
}

void TDimMembers::DeleteMember(TDimMember* node, bool freeEmptyParent) {
    if (node == nullptr) return;
    TDimMember* parent = node->Parent();
    TDimMembers* list = parent != nullptr ? parent->Children() : this;
    if (list != nullptr) {
        const Integer index = list->IndexOf(node);
        if (index >= 0) {
            list->Delete(index);
            if (list->OwnsNodes()) delete node;
        }
    }
    if (parent != nullptr && !parent->HasChildren() && (freeEmptyParent || !parent->IsGroup()))
        parent->FreeChildren();
}

void TDimMembers::MoveToChildren(Integer index, TDimMember* node) {
    CheckOwnsNodes();
    TDimMember* moved = GetItem(index);
    if (node == nullptr) throw EInvalidOperation("Cannot move a member under no member");
    Integer steps = 0;
    for (const TDimMember* p = node; p != nullptr && steps < MaxChainLength; p = p->Parent(), ++steps)
        if (p == moved) throw EInvalidOperation("Cannot move a member below itself");
    Delete(index);
    node->AppendChild(std::unique_ptr<TDimMember>(moved));
}

void TDimMembers::ShowAll() {
    std::vector<const TDimMembers*> lists{this};
    while (!lists.empty()) {
        const TDimMembers* list = lists.back();
        lists.pop_back();
        for (Integer i = 0; i < list->Count(); ++i) {
            TDimMember* node = list->GetItem(i);
            node->SetVisible(true);
            if (node->Children() != nullptr) lists.push_back(node->Children());
        }
    }
}

// ================================================================ member IDs
String BracketKey(std::string_view key) {
    String s;
    s.reserve(key.size() + 2);
    s += '[';
    s += key;
    s += ']';
    return s;
}

String NormalizeMemberPath(std::string_view text, bool& isPath) {
    isPath = false;
    const String s = Trim(text);
    const size_t size = s.size();
    auto blank = [](char c) { return static_cast<unsigned char>(c) < '!'; };
    String result;
    int parts = 0;
    size_t i = 0;
    while (i < size && !blank(s[i])) {
        String part;
        bool last = false;
        if (s[i] == '[') {
            const size_t close = s.find(']', i + 1);
            if (close == String::npos) {
                // An unclosed bracket: the rest of the text is the part.
                part = s.substr(i + 1);
                i = size;
            } else {
                part = s.substr(i + 1, close - i - 1);
                i = close + 1;
                if (i < size && s[i] == '.') ++i;
            }
        } else {
            size_t end = i;
            while (end < size && s[end] != '.' && !blank(s[end]))
                ++end;
            part = s.substr(i, end - i);
            i = end;
            if (i < size) {
                if (s[i] == '.')
                    ++i;
                else
                    last = true;
            }
        }
        if (parts > 0) result += '.';
        result += BracketKey(part);
        if (++parts == 2) isPath = true;
        if (last) break;
    }
    return result;
}

} // namespace kv
