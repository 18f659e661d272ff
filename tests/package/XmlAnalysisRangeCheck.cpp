// XML for Analysis of part of a grid, read as a reader of the standard reads it: each cell is
// placed by its ordinal on the written axes (column tuple = ordinal mod the columns, row tuple =
// ordinal div them) and must hold the sum of the facts of those members, as SQL adds them up.

#include <QFile>
#include <QXmlStreamReader>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "Consumer.h"

#include "engine/kvQuarlex.h"
#include "export/kvExport.h"
#include "grid/kvGrid.h"
#include "platform/data/SQLiteDB.h"
#include "platform/ui/qt/Forms.h"

using namespace kv;
using consumer::Fail;

namespace {

// What a reader takes from the response: the captions of each tuple of both axes, and the value
// of each cell by its ordinal (NaN for a cell without one).
struct TResponse {
    // Axes[0] takes the tuples of the axis named Axis0 and Axes[1] those of any other axis, each
    // tuple as the list of its captions in reading order.
    std::vector<std::vector<String>> Axes[2];
    // Keyed by CellOrdinal; a cell enters as NaN and keeps that unless a Value element follows it.
    std::map<long long, double> Cells;
    // Empty when the file was read without problems.
    String Error;
};

TResponse ReadResponse(const String& file) {
    TResponse r;
    QFile in(QString::fromStdString(file));
    if (!in.open(QIODevice::ReadOnly)) {
        r.Error = "cannot open " + file;
        return r;
    }
    QXmlStreamReader xml(&in);
    // -1 outside any Axes element, so Tuple and Caption elements elsewhere are not taken for axis
    // members.
    int axis = -1;
    // -1 until the first Cell, so a Value met before any cell is ignored.
    long long ordinal = -1;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QStringView name = xml.name();
            if (name == u"Axis") {
                axis = xml.attributes().value("name") == u"Axis0" ? 0 : 1;
            } else if (name == u"Tuple" && axis >= 0) {
                r.Axes[axis].emplace_back();
            } else if (name == u"Caption" && axis >= 0 && !r.Axes[axis].empty()) {
                r.Axes[axis].back().push_back(xml.readElementText().toStdString());
            } else if (name == u"Cell") {
                ordinal = xml.attributes().value("CellOrdinal").toLongLong();
                // emplace fails on a repeated ordinal; the error is recorded but reading goes on,
                // and a later Value overwrites the shared entry.
                if (!r.Cells.emplace(ordinal, std::nan("")).second) r.Error = "two cells share one ordinal";
            } else if (name == u"Value" && ordinal >= 0) {
                r.Cells[ordinal] = xml.readElementText().toDouble();
            }
        } else if (xml.isEndElement() && xml.name() == u"Axes") {
            axis = -1;
        }
    }
    // A parse error replaces any error found before it.
    if (xml.hasError()) r.Error = xml.errorString().toStdString();
    return r;
}

} // namespace

KV_CONSUMER_CHECK(XmlAnalysisOfARangePlacesEveryCellOnItsMembers) {
    const String regions[] = {"North", "South", "East"};
    const String products[] = {"Bolts", "Nuts", "Screws", "Washers"};
    {
        TSQLiteConnection writer(nullptr);
        writer.SetReadOnly(false);
        writer.SetDatabaseName(folder + "sales.db");
        writer.Execute("CREATE TABLE sales (region TEXT, product TEXT, amount REAL)");
        // Facts in no particular order, some cells with several, one with none.
        int n = 0;
        for (int round = 0; round < 3; ++round)
            for (const String& p : products)
                for (const String& g : regions) {
                    // The continue comes before ++n, so East and Nuts get neither a number nor a
                    // fact.
                    if (g == "East" && p == "Nuts") continue;
                    ++n;
                    if ((n + round) % 4 == 0) continue;
                    writer.Execute("INSERT INTO sales VALUES (:g, :p, :a)",
                                   {Variant(g), Variant(p), Variant(0.25 * ((n * 7) % 23) + round)});
                }
    }
    // The sums of every cell and total, by SQL; "" stands for a total.
    std::map<std::pair<String, String>, double> expected;
    auto form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 640, 400);
    auto* connection = new TSQLiteConnection(form.get());
    connection->SetDatabaseName(folder + "sales.db");
    {
        TSQLiteQuery sums(nullptr);
        sums.SetConnection(connection);
        // Columns are grouped by position; '' in place of a member marks a total, so the grand
        // total is keyed ('', ''), and no stored region or product may itself be ''.
        sums.SQL().SetText("select region, product, sum(amount) as s from sales group by 1, 2"
                           " union all select region, '', sum(amount) from sales group by 1"
                           " union all select '', product, sum(amount) from sales group by 2"
                           " union all select '', '', sum(amount) from sales");
        sums.Open();
        for (; !sums.Eof(); sums.Next())
            expected[{sums.FieldByName("region")->AsString(), sums.FieldByName("product")->AsString()}] =
                sums.FieldByName("s")->AsFloat();
    }
    // A tuple with other than one caption gives "?", a known name gives itself, and any other
    // single caption gives "", matching the total keys of expected.
    auto member = [](const std::vector<String>& tuple, const String* names, size_t count) -> String {
        if (tuple.size() != 1) return "?";
        for (size_t i = 0; i < count; ++i)
            if (tuple[0] == names[i]) return names[i];
        return ""; // the total
    };

    auto* query = new TSQLiteQuery(form.get());
    query->SetConnection(connection);
    query->SQL().SetText("select * from sales");
    auto* cube = new TQuarlex(form.get());
    cube->Options()->SetShowProgressBar(false);
    for (const auto& [field, kind, group] :
         {std::tuple{"region", TDimSumType::dsDimension, TDimGroup::dgRow},
          std::tuple{"product", TDimSumType::dsDimension, TDimGroup::dgCol},
          std::tuple{"amount", TDimSumType::dsSummary, TDimGroup::dgNone}}) {
        TDimSum* item = cube->DimensionMap()->Add();
        item->SetBaseFieldName(field);
        item->SetBaseFieldType(kind == TDimSumType::dsSummary ? TFieldType::ftFloat : TFieldType::ftString);
        item->SetDisplayName(field);
        item->SetDimSumType(kind);
        if (kind == TDimSumType::dsDimension) item->SetDimGroup(group);
    }
    cube->SetDataSet(query);
    cube->SetActive(true);
    auto* grid = new TQuarlexGrid(form.get());
    grid->SetParent(form.get());
    grid->SetBounds(0, 0, 620, 380);
    grid->SetQuarlex(cube);
    form->Show();
    Application()->ProcessMessages();
    auto structure = grid->BuildExportStructure();
    // Data coordinates plus these counts give the grid coordinates that the range setters below
    // take.
    const Integer fixedCols = structure->FixedCols, fixedRows = structure->FixedRows;
    // Four regions' worth of rows (three and the total) by five columns (four and the total).
    if (structure->RowCount - fixedRows != 4 || structure->ColCount - fixedCols != 5)
        return Fail("the grid shows " + IntToStr(structure->RowCount - fixedRows) + " by " +
                    IntToStr(structure->ColCount - fixedCols) + " cells");

    auto* xml = new TQuarlexGridExportToXML(form.get());
    xml->SetGrid(grid);
    struct TRange {
        const char* Name;
        Integer StartCol, FinishCol, StartRow, FinishRow; // data coordinates; -1: not set
        size_t Cells;
    };
    // Data columns run 0..4 and rows 0..3: columns 1..2 by rows 1..2 give 2 x 2 = 4 cells, rows
    // 1..2 across all five columns 10, columns 3..4 down all four rows 8, and everything 4 x 5 =
    // 20.
    const TRange ranges[] = {
        {"four cells", 1, 2, 1, 2, 4},      {"rows only", -1, -1, 1, 2, 10},
        {"columns only", 3, 4, -1, -1, 8},  {"the last cell", 4, 4, 3, 3, 1},
        {"everything", -1, -1, -1, -1, 20},
    };
    for (const TRange& range : ranges) {
        // An unset bound is written as 0; a set one is shifted by the fixed count, so with one
        // fixed column, data column 1 becomes grid column 2.
        xml->SetStartDataCol(range.StartCol < 0 ? 0 : range.StartCol + fixedCols);
        xml->SetFinishDataCol(range.FinishCol < 0 ? 0 : range.FinishCol + fixedCols);
        xml->SetStartDataRow(range.StartRow < 0 ? 0 : range.StartRow + fixedRows);
        xml->SetFinishDataRow(range.FinishRow < 0 ? 0 : range.FinishRow + fixedRows);
        const String file = folder + range.Name + String(".xml");
        xml->ExportToFile(file);
        const TResponse response = ReadResponse(file);
        const String where = String(range.Name) + ": ";
        if (!response.Error.empty()) return Fail(where + response.Error);
        // The axes carry all 5 columns and 4 rows whatever the range; only the set of cells
        // shrinks.
        const size_t cols = response.Axes[0].size(), rows = response.Axes[1].size();
        if (cols != 5 || rows != 4)
            return Fail(where + "the axes hold " + IntToStr(Integer(cols)) + " by " +
                        IntToStr(Integer(rows)));
        if (response.Cells.size() != range.Cells)
            return Fail(where + IntToStr(Integer(response.Cells.size())) + " cells");
        for (const auto& [ordinal, value] : response.Cells) {
            if (ordinal < 0 || static_cast<size_t>(ordinal) >= cols * rows)
                return Fail(where + "ordinal " + IntToStr(ordinal) + " lies beyond the axes");
            // Ordinals run row by row: with 5 columns, ordinal 13 lies on column tuple 13 % 5 = 3
            // and row tuple 13 / 5 = 2.
            const auto& colTuple = response.Axes[0][static_cast<size_t>(ordinal) % cols];
            const auto& rowTuple = response.Axes[1][static_cast<size_t>(ordinal) / cols];
            const String region = member(rowTuple, regions, 3), product = member(colTuple, products, 4);
            if (region == "?" || product == "?")
                return Fail(where + "cell " + IntToStr(ordinal) + " lies on tuples of more than one member");
            const auto sum = expected.find({region, product});
            // East sold no nuts: that cell has no value, and every other one has.
            if (sum == expected.end() || std::isnan(value)) {
                // Both missing is the one accepted case; either alone means a value without facts
                // or facts without a value.
                if (sum == expected.end() && std::isnan(value)) continue;
                return Fail(where + "cell " + IntToStr(ordinal) + " on (" + region + ", " + product +
                            ") holds " + (std::isnan(value) ? String("no value") : FloatToStr(value)) +
                            " where its facts give " +
                            (sum == expected.end() ? String("none") : FloatToStr(sum->second)));
            }
            // The tolerance is 1e-9 relative to the sum, but never below 1e-9 absolute, since sums
            // under 1 use max(1, |sum|) = 1.
            if (std::fabs(sum->second - value) > 1e-9 * std::max(1.0, std::fabs(sum->second)))
                return Fail(where + "cell " + IntToStr(ordinal) + " on (" + region + ", " + product +
                            ") holds " + FloatToStr(value) + ", its facts add up to " +
                            FloatToStr(sum->second));
        }
    }
    return 0;
}
