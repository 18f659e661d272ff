#pragma once
// The member tree of one dimension: a TDimMember node per member, nested by the dimension's
// parent-child tree when it has one, plus the group nodes that a view adds for member groups.
// Each node carries an ID path of the form [a].[b].[c] built from the keys of its ancestors.
//
// Trees built from data can be as deep as the data's parent chains, so nothing here recurses
// over depth: walks, searches and freeing use explicit work lists.
//
// Included by kvQuarlex.h; code includes that header.

#include <cstddef>
#include <memory>

#include "foundation/kvArrays.h"

namespace kv {

class TDimension;
class TDimMembers;

// ================================================================ TDimMember
class TDimMember : public TStreamedObject {
public:
    // A member node below parent (which does not take it: see AddChild).
    explicit TDimMember(TDimMember* parent = nullptr);
    // A group node with that caption.
    explicit TDimMember(const String& caption);
    // Frees the children (without recursing over the tree's depth).
    ~TDimMember() override;
    TDimMember(const TDimMember&) = delete;
    TDimMember& operator=(const TDimMember&) = delete;
    // Nodes are made in blocks shared by all trees (see kvQuarlexMembers.cpp).
    static void* operator new(std::size_t size);
    static void operator delete(void* node, std::size_t size) noexcept;

    // A new node with this one as parent, appended to Children (created when needed).
    TDimMember* AddChild();
    // Takes a node over as the last child (setting its parent); returns it.
    TDimMember* AppendChild(std::unique_ptr<TDimMember> node);
    // From another TDimMember: MemberIndex, Visible, SortRank, DatabaseRank, IsGroup, Caption,
    // OriginalID and MemberID; not the children or the parent.
    void Assign(const TPersistent* source) override;
    // A new parentless node with the values Assign copies.
    std::unique_ptr<TDimMember> Clone() const;
    // A group: OriginalID := "[" + Caption + "]" and MemberID := OriginalID. A member: MemberID
    // := the OriginalIDs of the top-most ancestor down to this node, joined by ".".
    void MakeMemberID();

    // The member index in the dimension; -1 for a group node.
    Integer MemberIndex() const { return FMemberIndex; }
    void SetMemberIndex(Integer value) { FMemberIndex = value; }
    // Nil until the node gets children.
    TDimMembers* Children() const { return FChildren.get(); }
    // The child list, created when missing.
    TDimMembers* NeedChildren();
    // Frees the child list with every node below this one.
    void FreeChildren();
    bool HasChildren() const;
    TDimMember* Parent() const { return FParent; }
    void SetParent(TDimMember* value) { FParent = value; }
    const String& Caption() const { return FCaption; }
    void SetCaption(const String& value) { FCaption = value; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool value) { FVisible = value; }
    Integer SortRank() const { return FSortRank; }
    void SetSortRank(Integer value) { FSortRank = value; }
    // The position in the view's flat member list.
    Integer FlatIndex() const { return FFlatIndex; }
    void SetFlatIndex(Integer value) { FFlatIndex = value; }
    bool IsGroup() const { return FIsGroup; }
    void SetIsGroup(bool value) { FIsGroup = value; }
    Integer DatabaseRank() const { return FDatabaseRank; }
    void SetDatabaseRank(Integer value) { FDatabaseRank = value; }
    // The node's own ID segment: its key in square brackets.
    const String& OriginalID() const { return FOriginalID; }
    void SetOriginalID(const String& value) { FOriginalID = value; }
    // The full ID path.
    const String& MemberID() const { return FMemberID; }
    void SetMemberID(const String& value) { FMemberID = value; }

private:
    Integer FMemberIndex = -1;
    std::unique_ptr<TDimMembers> FChildren;
    TDimMember* FParent = nullptr;
    String FCaption;
    bool FVisible = true;
    Integer FSortRank = -1;
    Integer FFlatIndex = 0;
    bool FIsGroup = false;
    Integer FDatabaseRank = -1;
    String FOriginalID;
    String FMemberID;
};

// ================================================================ TDimMembers
// The nodes of one level. A level owns its nodes, except a list made with ownsNodes false,
// which only refers to nodes that live elsewhere in the tree (a view's list of its groups).
class TDimMembers : public TObjectArray {
public:
    explicit TDimMembers(bool ownsNodes = true);
    ~TDimMembers() override;

    TDimMember* GetItem(Integer index) const {
        return static_cast<TDimMember*>(TObjectArray::GetItem(index));
    }
    TDimMember* operator[](Integer index) const { return GetItem(index); }
    TDimMember* Items(Integer index) const { return GetItem(index); }
    // Appends a node (taken over when the list owns its nodes); returns its index. The node's
    // parent is not changed.
    Integer Add(TDimMember* node) { return TObjectArray::Add(node); }
    Integer Add(std::unique_ptr<TDimMember> node);
    Integer IndexOf(const TDimMember* node) const;
    // Frees the nodes when the list owns them.
    void Clear() override;

    bool OwnsNodes() const { return FOwnsNodes; }
    // Caption comparisons of FindGroupCaption are case-sensitive when set.
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool value) { FCaseSensitive = value; }

    // Rebuilds this level (and the levels below it) from a dimension, captioned by the attribute.
    // This and MoveToChildren need a list that owns its nodes (EInvalidOperation otherwise).
    void InitFromTDimension(const TDimension& dimension, std::string_view attributeName);
    // Depth-first in node order: the first node that is no group and whose member's string key
    // equals id exactly (case-sensitive); nil when none.
    TDimMember* FindMember(std::string_view id, const TDimension& dimension) const;
    // The same, comparing the member's entry in MemberIDs.
    TDimMember* FindMember(Integer id, const TDimension& dimension) const;
    // Index among this level's nodes of the first whose Caption equals caption, else -1.
    Integer FindGroupCaption(std::string_view caption) const;
    // Frees the node, found in its parent's children (or in this level when it has none); then a
    // parent whose children are now empty loses its child list, unless it is a group and
    // freeEmptyParent is not set.
    void DeleteMember(TDimMember* node, bool freeEmptyParent);
    // Moves the node at index of this level into node's children, which it gets as its parent.
    // EInvalidOperation when node is that node or lies below it.
    void MoveToChildren(Integer index, TDimMember* node);
    // Every node of the tree visible again.
    void ShowAll();

private:
    void CheckOwnsNodes() const;
    bool FOwnsNodes;
    bool FCaseSensitive = false;
};

// "[" + key + "]": the OriginalID of a node.
String BracketKey(std::string_view key);
// Turns a member path typed with or without brackets ("a.b", "[a].[b c]") into the bracketed
// form of MemberID. isPath becomes true when the text holds more than one part.
String NormalizeMemberPath(std::string_view text, bool& isPath);

} // namespace kv
