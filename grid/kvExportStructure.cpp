// The export structure: the whole cell grid as one node per cell, built from the view's trees.

#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "foundation/kvResStr.h"
#include "grid/kvInternalGrid.h"

namespace kv {

namespace {

// Texts are cut to this many characters, counted as UTF-8 code points, so a well-formed cell text
// holds at most 200 bytes.
constexpr std::size_t MaxTextChars = 50;
// Texts are copied into chunks of this size, 64 KiB. A chunk is larger only for a text longer than
// that, which the 50-character cut rules out.
constexpr std::size_t TextChunkBytes = std::size_t(64) << 10;

// The first bytes of text that hold at most MaxTextChars characters, never cutting one.
std::size_t CutAfterChars(std::string_view text) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A continuation byte (10xxxxxx) never starts a character, so it is neither counted nor a
        // place to cut.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        // Reached on the first byte of the 51st character, so cutting here keeps every byte of the
        // 50th. Example: 51 two-byte characters give 100.
        if (chars == MaxTextChars) return i;
        ++chars;
    }
    return text.size();
}

const String EmptyFormat;

// Visits a label tree's nodes children first, without recursing over its depth.
template <typename F> void PostOrder(TLabelNodes* roots, F&& visit) {
    if (roots == nullptr) return;
    struct TFrame {
        TLabelNodes* List;
        Integer Next;
    };
    // Each frame is a sibling list and the index of the next sibling to take. A node whose
    // children are shown pushes a frame, and the node itself is visited only once that frame is
    // used up.
    std::vector<TFrame> stack{{roots, 0}};
    while (!stack.empty()) {
        TFrame& top = stack.back();
        if (top.Next == top.List->Count()) {
            stack.pop_back();
            // The parent of the finished list is the item the frame below took last, at Next - 1,
            // since Next was advanced when it was taken.
            if (!stack.empty()) visit(stack.back().List->Items(stack.back().Next - 1));
            continue;
        }
        TLabelNode* node = top.List->Items(top.Next++);
        // The same test as HasShownChildren. A collapsed node is visited as a leaf, and its
        // children are never visited.
        if (node->Children() != nullptr && node->Children()->Count() > 0 && node->Expanded())
            stack.push_back({node->Children(), 0});
        else
            visit(node);
    }
}

// Unlike the label version, this recurses and visits every child whatever its expansion.
template <typename F> void PostOrder(TSubLevelNodes* roots, F&& visit) {
    if (roots == nullptr) return;
    for (Integer i = 0; i < roots->Count(); ++i) {
        TSubLevelNode* node = roots->Items(i);
        PostOrder(node->Children(), visit);
        visit(node);
    }
}

// Needs at least one child; callers check HasShownChildren first.
TLabelNode* FirstChild(TLabelNode* node) {
    return node->Children()->Items(0);
}

TLabelNode* LastChild(TLabelNode* node) {
    return node->Children()->Items(node->Children()->Count() - 1);
}

bool HasShownChildren(TLabelNode* node) {
    return node->Expanded() && node->Children() != nullptr && node->Children()->Count() > 0;
}

} // namespace

// ================================================================ the structure
const String& TExportNode::FormatString() const {
    // A node without a format gives the shared empty one rather than null.
    return FFormat != nullptr ? *FFormat : EmptyFormat;
}

TGridExportStructure::TGridExportStructure(Integer colCount, Integer rowCount)
    : ColCount(std::max<Integer>(0, colCount)), RowCount(std::max<Integer>(0, rowCount)) {
    // The product is formed in size_t, so a large grid does not overflow Integer.
    const std::size_t cells = static_cast<std::size_t>(ColCount) * static_cast<std::size_t>(RowCount);
    // Zero-filled pages cost nothing until they are written; the nodes start as enNone.
    static_assert(std::is_trivially_destructible_v<TExportNode>);
    // At least one node is allocated, so a 0 by 0 grid still gets a block and null means only a
    // failed allocation.
    FNodes = static_cast<TExportNode*>(std::calloc(std::max<std::size_t>(cells, 1), sizeof(TExportNode)));
    if (FNodes == nullptr) throw std::bad_alloc();
}

TGridExportStructure::~TGridExportStructure() {
    // free releases the nodes without running destructors, which the static_assert requires them
    // not to need.
    std::free(FNodes);
}

void TGridExportStructure::SetText(TExportNode& node, std::string_view text) {
    // An empty text stores a null pointer and zero length and takes no chunk space.
    const std::size_t length = CutAfterChars(text);
    if (length == 0) {
        node.FText = nullptr;
        node.FTextLength = 0;
        return;
    }
    // A text that does not fit the rest of the current chunk starts a new chunk, and that rest is
    // left unused. Chunk buffers never move while the structure lives, so FText pointers stay
    // valid.
    if (FTextChunks.empty() || FChunkSize - FChunkUsed < length) {
        FChunkSize = std::max(TextChunkBytes, length);
        FTextChunks.push_back(std::make_unique<char[]>(FChunkSize));
        FChunkUsed = 0;
    }
    char* at = FTextChunks.back().get() + FChunkUsed;
    // The copy has no terminating NUL; FTextLength marks its end.
    std::memcpy(at, text.data(), length);
    FChunkUsed += length;
    node.FText = at;
    node.FTextLength = static_cast<uint32_t>(length);
}

const String* TGridExportStructure::InternFormat(const String& format) {
    // One format per sub-function setting: a short list.
    for (const auto& known : FFormats)
        if (*known == format) return known.get();
    // Each distinct format is stored once behind a unique_ptr. The address given to nodes stays
    // the same as the list grows, and equal formats share it.
    FFormats.push_back(std::make_unique<String>(format));
    return FFormats.back().get();
}

// ================================================================ building
// Writes the nodes. Every write goes through Put, which refuses a rectangle outside the grid or
// one that meets a cell already taken: the rectangles come from the view's trees, and a
// disagreement between them and the grid's counts must not write outside the block.
class TExportStructureBuilder {
public:
    // The fixed block is R + E columns by C + L rows, and data starts at column R + E, row C + L.
    // Column captions fill rows 0 to C - 1 of the fixed columns, and row captions fill rows C to C
    // + L - 1.
    TExportStructureBuilder(TInternalGrid& grid, TGridExportStructure& s) : FGrid(grid), FS(s) {
        R = grid.RowDims();
        C = grid.ColDims();
        E = grid.ExtraCol();
        L = grid.HeaderLevels();
        FView = grid.GridInfo();
    }

    void Run() {
        FS.FixedCols = R + E;
        FS.FixedRows = C + L;
        ColumnCaptions();
        RowCaptions();
        RowLabels();
        ColumnHeaders();
        // Must run last: it looks for the lowest node already written in column 0.
        DataCells();
        StretchColumnZero();
    }

private:
    TExportNode* Put(Integer left, Integer top, Integer right, Integer bottom, TExportNodeType kind) {
        const bool inside = left >= 0 && top >= 0 && left <= right && top <= bottom && right < FS.ColCount &&
                            bottom < FS.RowCount;
        assert(inside);
        // Debug builds stop at the assert; otherwise the rectangle is skipped and the caller gets
        // null.
        if (!inside) return nullptr;
        // Every cell is checked before any is marked, so a refused rectangle leaves the grid
        // unchanged.
        for (Integer row = top; row <= bottom; ++row)
            for (Integer col = left; col <= right; ++col) {
                const TExportNode* cell = FS.GetItem(col, row);
                const bool free = cell->NodeType == enNone && !cell->FCovered;
                assert(free);
                if (!free) return nullptr;
            }
        for (Integer row = top; row <= bottom; ++row)
            for (Integer col = left; col <= right; ++col)
                FS.GetItem(col, row)->FCovered = true;
        // Only the top-left cell carries the node; the others stay enNone with FCovered set.
        // Example: Put(2, 1, 3, 2) makes cell (2, 1) a node with ColSpan 2 and RowSpan 2, and
        // covers (3, 1), (2, 2) and (3, 2).
        TExportNode* node = FS.GetItem(left, top);
        node->FCovered = false;
        node->NodeType = kind;
        node->ColSpan = right - left + 1;
        node->RowSpan = bottom - top + 1;
        return node;
    }

    void PutCaption(TCaptionNode* caption) {
        TExportNode* node = Put(caption->ExportLeft, caption->ExportTop, caption->ExportRight,
                                caption->ExportBottom, enDimCaption);
        if (node == nullptr) return;
        node->FCaptionNode = caption;
        node->DimState = caption->DimensionState;
        if (node->DimState != nullptr) FS.SetText(*node, node->DimState->DisplayName());
    }

    void PutLabel(TLabelNode* label) {
        TExportNode* node = Put(label->CellLeft, label->CellTop, label->CellRight, label->CellBottom, enDimLabel);
        if (node == nullptr) return;
        node->RowNode = node->ColNode = label;
        node->DimState = label->DimensionState;
        FS.SetText(*node, Trim(label->LabelText()));
    }

    void ColumnCaptions() {
        TCaptionNodes* captions = FView->ColCaptionNodes();
        if (C <= 0 || captions == nullptr) return;
        // Captions stack downward from row 0, each LevelSpan rows tall. Example: spans 1 and 2
        // give row 0 and rows 1 to 2.
        Integer row = 0;
        for (Integer i = 0; i < captions->Count(); ++i) {
            TCaptionNode* caption = captions->Items(i);
            caption->ExportLeft = 0;
            caption->ExportRight = R + E - 1;
            caption->ExportTop = row;
            row += caption->LevelSpan;
            caption->ExportBottom = row - 1;
        }
        for (Integer i = 0; i < captions->Count(); ++i)
            PutCaption(captions->Items(i));
    }

    void RowCaptions() {
        TCaptionNodes* captions = FView->RowCaptionNodes();
        if (R <= 0 || captions == nullptr) return;
        // Row captions sit side by side. Example: spans 2 and 1 give columns 0 to 1 and column 2.
        Integer col = 0;
        for (Integer i = 0; i < captions->Count(); ++i) {
            TCaptionNode* caption = captions->Items(i);
            caption->ExportTop = C;
            caption->ExportBottom = C + L - 1;
            caption->ExportLeft = col;
            col += caption->LevelSpan;
            caption->ExportRight = col - 1;
        }
        for (Integer i = 0; i < captions->Count(); ++i)
            PutCaption(captions->Items(i));
    }

    void RowLabels() {
        TPointerArray* leaves = FView->VisibleRowNodes();
        if (R <= 0 || leaves == nullptr) return;
        for (Integer i = 0; i < leaves->Count(); ++i) {
            auto* leaf = static_cast<TLabelNode*>(leaves->GetItem(i));
            // Visible row leaf i takes row C + L + i and reaches right to the last fixed column;
            // its left column comes from its Offset in the walk below.
            leaf->CellTop = leaf->CellBottom = C + L + i;
            leaf->CellRight = R + E - 1;
        }
        // Children are placed first, so a parent spans from its first child's top to its last
        // child's bottom and ends one column left of its first child. Example: children at Offset
        // 1 in rows 5 to 7, under a parent at Offset 0, put the parent in column 0, rows 5 to 7.
        PostOrder(FView->RowLabelNodes(), [](TLabelNode* node) {
            node->CellLeft = node->Offset;
            if (!HasShownChildren(node)) return;
            node->CellTop = FirstChild(node)->CellTop;
            node->CellBottom = LastChild(node)->CellBottom;
            node->CellRight = FirstChild(node)->CellLeft - 1;
        });
        // Cells are written in a second walk, once every position is known.
        PostOrder(FView->RowLabelNodes(), [this](TLabelNode* node) { PutLabel(node); });
    }

    void ColumnHeaders() {
        TPointerArray* columns = FView->DataColumns();
        if (columns != nullptr)
            for (Integer j = 0; j < columns->Count(); ++j) {
                auto* leaf = static_cast<TSubLevelNode*>(columns->GetItem(j));
                // Data column j takes grid column R + E + j.
                leaf->ExportLeft = leaf->ExportRight = R + E + j;
                leaf->ExportTop = leaf->ExportBottom = C + L - 1;
            }
        TSubLevelNodes* subLevels = FView->ColSubLevelNodes();
        PostOrder(subLevels, [this](TSubLevelNode* node) {
            // A sub-level's row is C plus its NodeType, which also picks its kind in PutSubLevel.
            // A parent spans from its first child's left to its last child's right, and the
            // post-order walk computes the children first.
            node->ExportTop = node->ExportBottom = C + static_cast<Integer>(node->NodeType);
            if (node->Children() == nullptr || node->Children()->Count() == 0) return;
            node->ExportLeft = node->Children()->Items(0)->ExportLeft;
            node->ExportRight = node->Children()->Items(node->Children()->Count() - 1)->ExportRight;
        });
        TPointerArray* colLeaves = FView->VisibleColNodes();
        const bool labels = colLeaves != nullptr && FView->ColLabelNodes() != nullptr;
        if (labels) {
            for (Integer i = 0; i < colLeaves->Count(); ++i) {
                auto* leaf = static_cast<TLabelNode*>(colLeaves->GetItem(i));
                // A column leaf ends on row C - 1 and spans the columns of its own sub-levels. A
                // leaf without sub-levels keeps the columns it already had.
                leaf->CellTop = leaf->CellBottom = C - 1;
                TSubLevelNodes* own = leaf->SubLevelNodes();
                if (own == nullptr || own->Count() == 0) continue;
                leaf->CellLeft = own->Items(0)->ExportLeft;
                leaf->CellRight = own->Items(own->Count() - 1)->ExportRight;
            }
            PostOrder(FView->ColLabelNodes(), [](TLabelNode* node) {
                // Mirrors the row labels: the top comes from Offset, and a parent covers its
                // children's columns and ends one row above its first child.
                node->CellTop = node->Offset;
                if (!HasShownChildren(node)) return;
                node->CellLeft = FirstChild(node)->CellLeft;
                node->CellRight = LastChild(node)->CellRight;
                node->CellBottom = FirstChild(node)->CellTop - 1;
            });
        }
        PostOrder(subLevels, [this](TSubLevelNode* sub) { PutSubLevel(sub); });
        // Column labels are written only when the view has both visible column leaves and a label
        // tree.
        if (labels) PostOrder(FView->ColLabelNodes(), [this](TLabelNode* node) { PutLabel(node); });
    }

    void PutSubLevel(TSubLevelNode* sub) {
        // Indexed by NodeType, in the order of its values.
        static constexpr TExportNodeType kinds[] = {enSummary, enFunction, enSubFunction};
        TExportNode* node = Put(sub->ExportLeft, sub->ExportTop, sub->ExportRight, sub->ExportBottom,
                                kinds[static_cast<int>(sub->NodeType)]);
        if (node == nullptr) return;
        node->SubLevelNode = sub;
        node->ColNode = node->RowNode = sub->LabelNode;
        node->DimState = sub->LabelNode != nullptr ? sub->LabelNode->DimensionState : nullptr;
        TSummaryInfo* info = sub->SummaryInfo;
        switch (sub->NodeType) {
        case TSubLevelNodeType::ltSummary:
            if (info != nullptr)
                FS.SetText(*node, info->DisplayName().empty() ? info->FieldName() : info->DisplayName());
            break;
        case TSubLevelNodeType::ltFunction:
            if (info != nullptr && info->GetCalculated())
                FS.SetText(*node, LoadResString(_kvstCalculated));
            else
                FS.SetText(*node, sub->GetText());
            break;
        case TSubLevelNodeType::ltSubFunction:
            FS.SetText(*node, sub->GetText());
            break;
        }
    }

    void DataCells() {
        TPointerArray* columns = FView->DataColumns();
        TPointerArray* rows = FView->VisibleRowNodes();
        // Only the data columns that fit right of the fixed block are written, so any surplus view
        // columns are dropped.
        const Integer colCount = std::min(columns != nullptr ? columns->Count() : 0, FS.ColCount - (R + E));
        const Integer rowCount = std::max<Integer>(0, FS.RowCount - (C + L));
        if (colCount <= 0 || rowCount <= 0) return;
        TGridSummaryArray* values = FView->GridSummaryArray();
        TSummarySettings* settings = FView->SummarySettings();
        const bool formatNulls = FGrid.FormatNulls();
        // What a column's cells share, found once; the cells are then written row after row, in
        // the order of the block.
        struct TColumn {
            Integer Summary = 0;
            TFunction Func = TFunction::stSum;
            TSubFunction Sub = TSubFunction::sstValue;
            TLabelNode* ColNode = nullptr;
            TSubLevelNode* SubLevel = nullptr;
            const String* Format = &EmptyFormat;
            TAlignment Alignment = TAlignment::taRightJustify;
            String NullText;
        };
        std::vector<TColumn> cols(static_cast<std::size_t>(colCount));
        for (Integer j = 0; j < colCount; ++j) {
            TColumn& c = cols[static_cast<std::size_t>(j)];
            FView->Col2SumFun(j, c.Summary, c.Func, c.Sub);
            c.ColNode = FView->Col2LabelNode(j);
            c.SubLevel = FView->Col2SubLevelNode(j);
            // A summary index outside the settings leaves the empty format and right alignment.
            if (settings != nullptr && c.Summary >= 0 && c.Summary < settings->Count()) {
                const TSubFunctionInfo* info =
                    settings->Items(c.Summary)->Function(static_cast<int>(c.Func))->GetSubFunctions(c.Sub);
                c.Format = FS.InternFormat(info->FormatString());
                c.Alignment = info->Alignment();
            }
            // Without FormatNulls, NullText stays empty, so null cells get no text.
            if (formatNulls) c.NullText = FormatFloat(*c.Format, 0);
        }
        for (Integer i = 0; i < rowCount; ++i) {
            // Rows past the visible list fall back to Row2LabelNode.
            TLabelNode* rowNode = rows != nullptr && i < rows->Count() ? static_cast<TLabelNode*>(rows->GetItem(i))
                                                                       : FView->Row2LabelNode(i);
            for (Integer j = 0; j < colCount; ++j) {
                const TColumn& c = cols[static_cast<std::size_t>(j)];
                TExportNode* node = Put(R + E + j, C + L + i, R + E + j, C + L + i, enData);
                if (node == nullptr) continue;
                node->Row = i;
                node->Col = j;
                node->RowNode = rowNode;
                node->ColNode = c.ColNode;
                node->SubLevelNode = c.SubLevel;
                node->FAlignment = static_cast<Byte>(c.Alignment);
                node->FFormat = c.Format;
                Double value = 0;
                node->IsNull =
                    values == nullptr || !values->GetData(rowNode, c.ColNode, c.Summary, c.Func, c.Sub, value);
                // A null cell holds 0, whatever GetData left in value.
                node->FValue = node->IsNull ? 0 : value;
                // The formatted temporary lives until the end of the statement, after SetText has
                // copied it.
                FS.SetText(*node, node->IsNull ? std::string_view(c.NullText)
                                               : std::string_view(FormatFloat(*c.Format, value)));
            }
        }
    }

    // The lowest node of column 0 reaches the last row.
    void StretchColumnZero() {
        // A grid with no columns has no column 0 to stretch.
        if (FS.ColCount == 0) return;
        // Covered cells are enNone, so the scan from the bottom stops at the lowest node whose
        // top-left cell is in column 0. Example: with 10 rows and that node at row 6, RowSpan
        // becomes 4.
        for (Integer row = FS.RowCount - 1; row >= 0; --row) {
            TExportNode* node = FS.GetItem(0, row);
            if (node->NodeType == enNone) continue;
            node->RowSpan = FS.RowCount - row;
            return;
        }
    }

    TInternalGrid& FGrid;
    TGridExportStructure& FS;
    TGridInfo* FView = nullptr;
    Integer R = 0, C = 0, E = 0, L = 0;
};

std::unique_ptr<TGridExportStructure> TInternalGrid::BuildExportStructure() {
    // Without a built layout or a view this returns null, not an empty structure.
    if (!LayoutBuilt() || FGridInfo == nullptr) return nullptr;
    auto structure = std::make_unique<TGridExportStructure>(ColCount(), RowCount());
    // The structure is sized from the grid's own counts, and the builder fills it from the view's
    // trees in one run.
    TExportStructureBuilder(*this, *structure).Run();
    return structure;
}

} // namespace kv
