// The SQLite connection and query over a small database built by the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "platform/data/SQLiteDB.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/Filer.h"

using namespace plat;

namespace {

// Builds a database path in the system temp folder from the tag, the process id and a counter that
// rises on each call in this process, so each fixture and each test process gets its own file;
// e.g. the second call with "t" in process 4242 gives kvdata_t_4242_2.db.
String TempDatabasePath(const char* tag) {
    static int counter = 0;
    return IncludeTrailingPathDelimiter(GetTempDir()) + "kvdata_" + tag + "_" + IntToStr(getpid()) + "_" +
           IntToStr(++counter) + ".db";
}

// Gives each test a fresh database holding customers, orders and a view that joins them. It also
// gives a connection that stays read-only and a query named qrFact bound to it. The file is
// deleted after the test.
class SQLiteFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Conversions between values and text are compared exactly below, so they must not depend
        // on settings an earlier test left behind.
        ResetFormatSettings();
        path = TempDatabasePath("t");
        // Only this short-lived connection has read-only turned off. The connection kept for the
        // queries keeps its default, which AReadOnlyConnectionNeverCreatesOrWritesAFile shows
        // refuses writes.
        TSQLiteConnection writer(nullptr);
        writer.SetReadOnly(false);
        writer.SetDatabaseName(path);
        // Execute accepts several statements in one text, unlike a query's Open (see
        // AFailedOpenLeavesTheQueryClosed). The AUTOINCREMENT key numbers the four customers 1 to
        // 4 in insertion order, which the orders' CustomerID values 1, 2, 3, 1 refer to.
        writer.Execute(R"(
            CREATE TABLE customers (CustomerID INTEGER PRIMARY KEY AUTOINCREMENT, Name VARCHAR(30), City TEXT);
            CREATE TABLE orders (OrderID INTEGER, CustomerID INTEGER, OrderDate DATETIME, Quantity SMALLINT,
                                 UnitPrice NUMERIC(19,4), Discount REAL);
            CREATE VIEW factquery AS SELECT o.*, c.Name AS CustomerName FROM orders o JOIN customers c USING (CustomerID);
        )");
        // Values in the brace list follow the order of the markers in the statement text.
        for (auto& [name, city] :
             std::vector<std::pair<const char*, const char*>>{{"Alfreds", "Berlin"},
                                                              {"Ana Trujillo", "Mexico"},
                                                              {"Antonio", "Mexico"},
                                                              {"Around the Horn", "London"}})
            writer.Execute("INSERT INTO customers (Name, City) VALUES (:name, :city)", {name, city});
        struct Order {
            int id, customer;
            const char* date;
            int quantity;
            const char* price;
            double discount;
        };
        // Some dates carry a time part and some do not, and prices are given as text. The later
        // amounts come from these rows: 3 × 10.00 = 30, 5 × 20.50 = 102.5, 2 × 7.25 = 14.5 and 10
        // × 1.1 = 11.
        for (const Order& o : std::vector<Order>{{10248, 1, "1995-08-15", 3, "10.00", 0.2},
                                                 {10249, 2, "1995-12-31 23:59:59", 5, "20.50", 0},
                                                 {10250, 3, "1996-01-01", 2, "7.25", 0.1},
                                                 {10251, 1, "1996-03-04 10:30:00", 10, "1.1", 0}})
            writer.Execute("INSERT INTO orders VALUES (:id, :c, :d, :q, :p, :disc)",
                           {o.id, o.customer, o.date, o.quantity, o.price, o.discount});

        // The connection is not opened here. Opening a query through it connects it, as the
        // form-file test shows through Connected.
        connection = std::make_unique<TSQLiteConnection>(nullptr);
        connection->SetDatabaseName(path);
        query = std::make_unique<TSQLiteQuery>(nullptr);
        // This name begins every error message the tests compare, e.g. "qrFact: Missing
        // Connection".
        query->SetName("qrFact");
        query->SetConnection(connection.get());
    }
    void TearDown() override {
        // The query is freed before the connection it points to, and the file is deleted only
        // after both are gone.
        query.reset();
        connection.reset();
        DeleteFile(path);
    }

    // Starts with First and reads to Eof, leaving the cursor past the last record. On a
    // unidirectional query First runs the statement again, so calling this twice still yields
    // every row both times.
    std::vector<String> Column(const char* field) {
        std::vector<String> out;
        query->First();
        while (!query->Eof()) {
            out.push_back(query->FieldByName(field)->AsString());
            query->Next();
        }
        return out;
    }

    String path;
    std::unique_ptr<TSQLiteConnection> connection;
    std::unique_ptr<TSQLiteQuery> query;
};

// Returns the message of a platform Exception thrown by f, or "(no error)" when it returns
// normally. Other exception types pass through to the test.
String ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(no error)";
}

} // namespace

// Field type and size come from the declared column type. Worked cases: VARCHAR(12) gives a string
// of size 12, TEXT with no length gives size 255, NUMERIC(10,2) gives BCD size 2 with precision
// 10, MONEY gives BCD size 4, and DECIMAL(30,6) gives a float.
TEST_F(SQLiteFixture, FieldTypesFollowTheDeclaredColumnTypes) {
    TSQLiteConnection writer(nullptr);
    writer.SetReadOnly(false);
    writer.SetDatabaseName(path);
    writer.Execute(R"(CREATE TABLE types (i INT, bi BIGINT, si SMALLINT, r REAL, f FLOAT, d DOUBLE,
        n NUMERIC(10,2), dec DECIMAL(30,6), m MONEY, t TEXT, vc VARCHAR(12), c CHAR(3), nv NVARCHAR(7),
        da DATE, dt DATETIME, ts TIMESTAMP, tm TIME, b BOOLEAN, bl BLOB, cl CLOB, x))");
    // Only i and x get values and the rest stay null, so most cases check only type and size. The
    // untyped column x reads back its 2 as a large integer.
    writer.Execute("INSERT INTO types (i, x) VALUES (1, 2)");
    // Expression columns have no declared type. An integer expression comes out as a large
    // integer, a real one as a float, and text or NULL as a string of size 255.
    query->SQL().SetText("select *, 1 + 1 as e1, 2.5 * 2 as e2, 'a' || 'b' as e3, null as e4 from types");
    query->Open();
    struct Case {
        const char* name;
        TFieldType type;
        Integer size;
    };
    using FT = TFieldType;
    for (const Case& c :
         std::vector<Case>{{"i", FT::ftInteger, 0},     {"bi", FT::ftLargeint, 0}, {"si", FT::ftSmallint, 0},
                           {"r", FT::ftFloat, 0},       {"f", FT::ftFloat, 0},     {"d", FT::ftFloat, 0},
                           {"n", FT::ftBCD, 2},         {"dec", FT::ftFloat, 0},   {"m", FT::ftBCD, 4},
                           {"t", FT::ftString, 255},    {"vc", FT::ftString, 12},  {"c", FT::ftString, 3},
                           {"nv", FT::ftWideString, 7}, {"da", FT::ftDate, 0},     {"dt", FT::ftDateTime, 0},
                           {"ts", FT::ftDateTime, 0},   {"tm", FT::ftTime, 0},     {"b", FT::ftBoolean, 0},
                           {"bl", FT::ftBlob, 0},       {"cl", FT::ftMemo, 0},     {"x", FT::ftLargeint, 0},
                           {"e1", FT::ftLargeint, 0},   {"e2", FT::ftFloat, 0},    {"e3", FT::ftString, 255},
                           {"e4", FT::ftString, 255}}) {
        TField* f = query->FieldByName(c.name);
        EXPECT_EQ(FieldTypeName(f->DataType()), String(FieldTypeName(c.type))) << c.name;
        EXPECT_EQ(f->Size(), c.size) << c.name;
    }
    // The cast relies on n having just been checked as ftBCD.
    EXPECT_EQ(static_cast<TBCDField*>(query->FieldByName("n"))->Precision(), 10);
    EXPECT_EQ(query->FieldByName("x")->AsInteger(), 2);

    // An AUTOINCREMENT key reads as an auto-increment field, also through a view.
    query->Close();
    // CustomerID is declared INTEGER PRIMARY KEY AUTOINCREMENT, and that declaration is what gives
    // ftAutoInc.
    query->SQL().SetText("select CustomerID from customers");
    query->Open();
    EXPECT_EQ(query->FieldByName("CustomerID")->DataType(), TFieldType::ftAutoInc);
}

TEST_F(SQLiteFixture, NavigatesAQueryWithACalculatedField) {
    query->SQL().SetText("select * from factquery order by OrderID");
    // Persistent fields as the demo declares them.
    auto add = [&](TFieldType type, const char* name, TFieldKind kind = TFieldKind::fkData) {
        TField* f = CreateFieldOfType(type, query.get());
        f->SetFieldName(name);
        f->SetFieldKind(kind);
        f->SetDataSet(query.get());
        return f;
    };
    add(TFieldType::ftInteger, "OrderID");
    TField* quantity = add(TFieldType::ftSmallint, "Quantity");
    // Precision 19 matches the NUMERIC(19,4) declared for UnitPrice.
    auto* price = static_cast<TBCDField*>(add(TFieldType::ftBCD, "UnitPrice"));
    price->SetPrecision(19);
    TField* date = add(TFieldType::ftDateTime, "OrderDate");
    TField* amount = add(TFieldType::ftFloat, "Amount", TFieldKind::fkCalculated);
    TField* year = add(TFieldType::ftInteger, "Year", TFieldKind::fkCalculated);
    // Runs for each record that becomes current. For order 10248 it gives amount 3 × 10.00 = 30
    // and year 1995 from 1995-08-15.
    query->OnCalcFields = [&](TDataSet*) {
        amount->SetAsFloat(quantity->AsInteger() * price->AsFloat());
        Word y, m, d;
        DecodeDate(date->AsDateTime(), y, m, d);
        year->SetAsInteger(y);
    };
    query->Open();
    // Open leaves the first record current with Bof true, and the calculated fields are already
    // filled.
    EXPECT_TRUE(query->Bof());
    EXPECT_EQ(query->RecNo(), 1);
    EXPECT_DOUBLE_EQ(amount->AsFloat(), 30);
    EXPECT_EQ(year->AsInteger(), 1995);
    query->Next();
    EXPECT_DOUBLE_EQ(amount->AsFloat(), 102.5);
    // The stored text "1995-12-31 23:59:59" keeps its time part in a datetime field.
    EXPECT_EQ(date->AsDateTime(), EncodeDate(1995, 12, 31) + EncodeTime(23, 59, 59, 0));
    TBookmark second = query->GetBookmark();
    // Last makes the fourth record current and sets Eof, even though no Next has run past it.
    query->Last();
    EXPECT_TRUE(query->Eof());
    EXPECT_EQ(query->RecNo(), 4);
    EXPECT_DOUBLE_EQ(amount->AsFloat(), 11);
    query->Prior();
    EXPECT_EQ(query->FieldByName("OrderID")->AsInteger(), 10250);
    EXPECT_EQ(query->RecordCount(), 4);
    // The bookmark taken on record 2 still returns there after Last and Prior moved away.
    query->GotoBookmark(second);
    EXPECT_EQ(query->FieldByName("OrderID")->AsInteger(), 10249);
    EXPECT_TRUE(query->BookmarkValid(second));
    query->SetRecNo(3);
    EXPECT_EQ(query->FieldByName("OrderID")->AsInteger(), 10250);
    // 7.25 held as currency is raw 72500, i.e. four decimal places.
    EXPECT_EQ(price->AsCurrency(), Currency::FromRaw(72500));
    EXPECT_EQ(query->FieldByName("Quantity")->DisplayText(), "2");

    // Read-only: no editing.
    EXPECT_EQ(ErrorOf([&] { query->Edit(); }), "qrFact: Cannot modify a read-only dataset");

    // Persistent fields stay across closing and opening.
    query->Close();
    // Closing keeps the six persistent fields: four data and two calculated.
    EXPECT_EQ(query->FieldCount(), 6);
    query->Open();
    EXPECT_EQ(query->FindField("Amount"), amount);
    // Discount is a column of the view, but only the persistent fields exist after Open.
    EXPECT_EQ(query->FindField("Discount"), nullptr) << "only the persistent fields are there";
    // Reopening makes the first record current again and recalculates it.
    EXPECT_DOUBLE_EQ(amount->AsFloat(), 30);
}

TEST_F(SQLiteFixture, ParametersAreBoundAndKeepTheirValuesAcrossASqlChange) {
    // Parameters are parsed from the text when it is set, so ParamCount is known before Open.
    // ParamByName matches case-insensitively, so "OrderDate" finds :orderdate.
    query->SQL().SetText("select * from factquery where orderdate < :orderdate");
    ASSERT_EQ(query->ParamCount(), 1);
    query->ParamByName("OrderDate")->SetAsDateTime(EncodeDate(1996, 1, 1));
    query->Open();
    EXPECT_EQ(Column("OrderID"), (std::vector<String>{"10248", "10249"}));
    // Setting a text closes the query. A parameter of the same name in the new text keeps its
    // value and data type.
    query->SQL().SetText("select * from factquery where orderdate >= :orderdate");
    EXPECT_FALSE(query->Active()) << "changing the text closes the query";
    EXPECT_EQ(query->ParamByName("orderdate")->DataType(), TFieldType::ftDateTime);
    query->Open();
    // Order 10250 on 1996-01-01 meets the cutoff exactly, so it falls on the >= side.
    EXPECT_EQ(Column("OrderID"), (std::vector<String>{"10250", "10251"}));

    // Markers inside texts, quoted names and comments are not parameters.
    query->SQL().SetText("select ':x' as \"a:b\", OrderID from orders -- :y\n where OrderID = :id /* :z */");
    EXPECT_EQ(query->ParamCount(), 1);
    EXPECT_EQ(query->Params()[0]->Name(), "id");
    query->ParamByName("id")->SetAsInteger(10251);
    query->Open();
    EXPECT_EQ(query->FieldByName("a:b")->AsString(), ":x");
    EXPECT_EQ(query->RecordCount(), 1);
    // An unknown name raises EDatabaseError rather than returning null.
    EXPECT_THROW(query->ParamByName("nope"), EDatabaseError);
}

TEST_F(SQLiteFixture, AValueWithQuotesRoundTripsThroughAParameterAndIsNeverSql) {
    TSQLiteConnection writer(nullptr);
    writer.SetReadOnly(false);
    writer.SetDatabaseName(path);
    // The value holds both quote kinds, a statement separator and a comment marker. Bound as a
    // parameter, it is stored and compared as plain text.
    const String tricky = "O'Brien\"; DROP TABLE customers; --";
    writer.Execute("INSERT INTO customers (Name) VALUES (:n)", {tricky});
    query->SQL().SetText("select Name from customers where Name = :n");
    query->ParamByName("n")->SetAsString(tricky);
    query->Open();
    ASSERT_EQ(query->RecordCount(), 1);
    EXPECT_EQ(query->FieldByName("Name")->AsString(), tricky);
    query->Close();
    // Spliced into the statement text this value would match every row. As a bound value it
    // matches no name.
    query->ParamByName("n")->SetAsString("x' OR '1'='1");
    query->Open();
    EXPECT_TRUE(query->IsEmpty());
}

TEST_F(SQLiteFixture, LocateAndLookupFields) {
    TSQLiteQuery customers(nullptr);
    customers.SetConnection(connection.get());
    customers.SQL().SetText("select CustomerID, Name from customers");
    customers.Open();
    // With both options, "ana" matches the first name that starts with it in any case. That name
    // is "Ana Trujillo", since "Alfreds" does not match.
    EXPECT_TRUE(
        customers.Locate("Name", "ana", {TLocateOption::loCaseInsensitive, TLocateOption::loPartialKey}));
    EXPECT_EQ(customers.FieldByName("Name")->AsString(), "Ana Trujillo");
    // Without case-insensitivity "ana" matches nothing, and a failed Locate leaves the cursor
    // where it was.
    EXPECT_FALSE(customers.Locate("Name", "ana", {TLocateOption::loPartialKey}));
    EXPECT_EQ(customers.FieldByName("Name")->AsString(), "Ana Trujillo");
    // A whole-value match ignoring case finds the fourth customer.
    EXPECT_TRUE(customers.Locate("Name", "AROUND THE HORN", {TLocateOption::loCaseInsensitive}));
    EXPECT_EQ(customers.RecNo(), 4);

    query->SQL().SetText("select OrderID, CustomerID from orders order by OrderID");
    for (auto [type, name] :
         {std::pair{TFieldType::ftInteger, "OrderID"}, std::pair{TFieldType::ftInteger, "CustomerID"}}) {
        TField* f = CreateFieldOfType(type, query.get());
        f->SetFieldName(name);
        f->SetDataSet(query.get());
    }
    // For each order the lookup field takes the CustomerID value, finds it in the customers
    // dataset's CustomerID column, and shows that record's Name. Size 30 matches Name's
    // VARCHAR(30).
    auto* customer = new TStringField(query.get());
    customer->SetFieldName("Customer");
    customer->SetSize(30);
    customer->SetFieldKind(TFieldKind::fkLookup);
    customer->SetKeyFields("CustomerID");
    customer->SetLookupDataSet(&customers);
    customer->SetLookupKeyFields("CustomerID");
    customer->SetLookupResultField("Name");
    customer->SetDataSet(query.get());
    query->Open();
    // CustomerIDs 1, 2, 3, 1 map to these names.
    EXPECT_EQ(Column("Customer"), (std::vector<String>{"Alfreds", "Ana Trujillo", "Antonio", "Alfreds"}));
    // The lookups did not move the customers cursor, so it stays on the record the last Locate
    // found.
    EXPECT_EQ(customers.FieldByName("Name")->AsString(), "Around the Horn")
        << "lookups do not move the cursor";
}

TEST_F(SQLiteFixture, StoredValuesThatDoNotFitRaiseClearErrors) {
    TSQLiteConnection writer(nullptr);
    writer.SetReadOnly(false);
    writer.SetDatabaseName(path);
    writer.Execute("CREATE TABLE odd (n INTEGER, d DATETIME)");
    // These rows cover the ways a stored date is read: ISO text with fractional seconds and a Z, a
    // number read as a Julian day, a number read as Unix seconds, and text that is no date.
    // 5000000000 is above the 32-bit maximum of 2147483647.
    writer.Execute("INSERT INTO odd VALUES (1, '2020-02-29T12:00:00.5Z'), (2, 2459000.5), (3, 86400), "
                   "(5000000000, NULL), (4, 'yesterday')");
    query->SQL().SetText("select * from odd");
    query->Open();
    TField* d = query->FieldByName("d");
    // The .5 second becomes 500 milliseconds.
    EXPECT_EQ(d->AsDateTime(), EncodeDate(2020, 2, 29) + EncodeTime(12, 0, 0, 500));
    query->Next();
    // 2459000.5 as a Julian day falls at midnight of 2020-05-31.
    EXPECT_EQ(d->AsDateTime(), EncodeDate(2020, 5, 31)) << "a Julian day number";
    query->Next();
    // 86400 seconds is exactly one day after 1970-01-01.
    EXPECT_EQ(d->AsDateTime(), EncodeDate(1970, 1, 2)) << "Unix seconds";
    // The n column is INTEGER and so a 32-bit field. The out-of-range value is detected when Next
    // reads its record.
    EXPECT_EQ(ErrorOf([&] { query->Next(); }),
              "qrFact: Value 5000000000 of field 'n' does not fit in a 32-bit integer");
    query->Close();
    // The row is selected by itself because reading past the row with the oversized n would fail
    // first.
    query->SQL().SetText("select d from odd where n = 4");
    // Open reads the first record, so a value that cannot be converted makes Open fail. The query
    // then stays closed.
    EXPECT_EQ(ErrorOf([&] { query->Open(); }),
              "qrFact: Value 'yesterday' of field 'd' cannot be read as a date");
    EXPECT_FALSE(query->Active());
}

TEST_F(SQLiteFixture, FieldsReadTheSameValueThroughEitherReadingPath) {
    // Default fields of the column's own type read their buffer slot directly; persistent
    // fields of a related type convert through the field buffer. Both must agree.
    TSQLiteConnection writer(nullptr);
    writer.SetReadOnly(false);
    writer.SetDatabaseName(path);
    // Both numeric columns have scale 2, so stored values round to two places, halves away from
    // zero: 1.005 gives 1.01 (raw 10100) and -2.675 gives -2.68 (raw -26800). Each other column
    // holds more than its declared type shows.
    writer.Execute("CREATE TABLE v (wide NUMERIC(19,2), narrow NUMERIC(10,2), d DATE, t TIME, s VARCHAR(4))");
    writer.Execute(
        "INSERT INTO v VALUES (1.005, 1.005, '2020-01-01 10:00', '1999-01-01 06:30:00', 'abcdef')");
    writer.Execute("INSERT INTO v VALUES (-2.675, -2.675, NULL, NULL, NULL)");
    query->SQL().SetText("select * from v");
    query->Open();
    EXPECT_EQ(query->FieldByName("wide")->AsCurrency(), Currency::FromRaw(10100));
    EXPECT_EQ(query->FieldByName("narrow")->AsCurrency(), Currency::FromRaw(10100));
    // A default date field drops the stored time part.
    EXPECT_EQ(query->FieldByName("d")->AsDateTime(), EncodeDate(2020, 1, 1));
    // A default time field drops the stored date part, leaving 06:30.
    EXPECT_EQ(query->FieldByName("t")->AsDateTime(), EncodeTime(6, 30, 0, 0));
    EXPECT_EQ(query->FieldByName("s")->AsString(), "abcdef") << "reading never cuts a stored text";
    query->Next();
    EXPECT_EQ(query->FieldByName("wide")->AsCurrency(), Currency::FromRaw(-26800));
    EXPECT_EQ(query->FieldByName("narrow")->AsCurrency(), Currency::FromRaw(-26800));
    EXPECT_TRUE(query->FieldByName("d")->IsNull());
    // A null text reads as an empty string.
    EXPECT_EQ(query->FieldByName("s")->AsString(), "");
    query->Close();

    // These persistent fields are of related types and read through the field buffer. The datetime
    // field on d keeps the 10:00 that the default date field dropped. The size-2 wide string still
    // returns all six characters.
    auto* asFloat = new TCurrencyField(query.get());
    asFloat->SetFieldName("wide");
    asFloat->SetDataSet(query.get());
    auto* asDateTime = new TDateTimeField(query.get());
    asDateTime->SetFieldName("d");
    asDateTime->SetDataSet(query.get());
    auto* shortText = new TWideStringField(query.get());
    shortText->SetFieldName("s");
    shortText->SetSize(2);
    shortText->SetDataSet(query.get());
    query->Open();
    EXPECT_DOUBLE_EQ(asFloat->AsFloat(), 1.01);
    EXPECT_EQ(asDateTime->AsDateTime(), EncodeDate(2020, 1, 1) + EncodeTime(10, 0, 0, 0));
    EXPECT_EQ(shortText->AsString(), "abcdef");
    // Deleting a field of an open query closes the query and removes only that field from its
    // list.
    delete asDateTime; // closes the query and leaves its fields
    EXPECT_FALSE(query->Active());
    EXPECT_EQ(query->FieldCount(), 2);
    // Asking a string field to read a date column is not a related type. The mismatch is found at
    // Open, and the message names both types.
    auto* asText = new TStringField(query.get());
    asText->SetFieldName("d");
    EXPECT_EQ(ErrorOf([&] {
                  asText->SetDataSet(query.get());
                  query->Open();
              }),
              "qrFact: Type mismatch for field 'd', expecting: String actual: Date");
}

TEST_F(SQLiteFixture, UnidirectionalReadsForwardOnlyAndFirstRunsTheStatementAgain) {
    // A unidirectional query reads forward only.
    query->SQL().SetText("select OrderID from orders order by OrderID");
    query->SetUniDirectional(true);
    query->Open();
    EXPECT_EQ(Column("OrderID"), (std::vector<String>{"10248", "10249", "10250", "10251"}));
    EXPECT_EQ(Column("OrderID").size(), 4u) << "First starts over";
    // The count is not known without reading every row, so it reports -1.
    EXPECT_EQ(query->RecordCount(), -1);
    query->First();
    query->Next();
    EXPECT_EQ(query->RecNo(), 2);
    // Each operation that moves backward or needs a stored position is refused with the same
    // message.
    for (auto op : std::vector<std::function<void()>>{[&] { query->Prior(); }, [&] { query->Last(); },
                                                      [&] { query->GetBookmark(); },
                                                      [&] { query->Locate("OrderID", 10248, {}); }})
        EXPECT_EQ(ErrorOf(op), "qrFact: Operation not allowed on a unidirectional dataset");
    // The mode can change only while the query is closed.
    EXPECT_THROW(query->SetUniDirectional(false), EDatabaseError) << "only while closed";
}

TEST_F(SQLiteFixture, AFailedOpenLeavesTheQueryClosed) {
    // SQLite's own message is passed on with the query name in front. The query stays closed with
    // no fields.
    query->SQL().SetText("select * from no_such_table");
    EXPECT_EQ(ErrorOf([&] { query->Open(); }), "qrFact: no such table: no_such_table");
    EXPECT_FALSE(query->Active());
    EXPECT_EQ(query->FieldCount(), 0);
    // Opening refuses more than one statement, and also a statement with no result set, while a
    // single trailing semicolon is accepted.
    query->SQL().SetText("select 1; select 2");
    EXPECT_THROW(query->Open(), EDatabaseError);
    query->SQL().SetText("delete from orders");
    EXPECT_THROW(query->Open(), EDatabaseError) << "no result set";
    query->SQL().SetText("select count(*) as n from orders;");
    query->Open();
    EXPECT_EQ(query->FieldByName("n")->AsInteger(), 4);
}

TEST_F(SQLiteFixture, AReadOnlyConnectionNeverCreatesOrWritesAFile) {
    // A connection is read-only by default. Opening a file that does not exist fails, and the file
    // is not created.
    TSQLiteConnection missing(nullptr);
    String other = TempDatabasePath("missing");
    missing.SetDatabaseName(other);
    EXPECT_THROW(missing.Open(), EDatabaseError);
    EXPECT_FALSE(missing.Connected());
    EXPECT_FALSE(FileExists(other));

    // Both a direct Execute and a query's ExecSQL are refused on the read-only connection.
    EXPECT_THROW(connection->Execute("DELETE FROM orders"), EDatabaseError);
    query->SQL().SetText("delete from orders where OrderID = :id");
    query->ParamByName("id")->SetAsInteger(10248);
    EXPECT_THROW(query->ExecSQL(), EDatabaseError);

    // Closing the connection closes its queries; freeing it leaves them without one.
    query->SQL().SetText("select * from orders");
    // Closing the connection closes its open queries.
    query->Open();
    connection->Close();
    EXPECT_FALSE(query->Active());
    // Freeing the connection clears the query's pointer to it, so a later Open reports Missing
    // Connection instead of using a freed object.
    connection.reset();
    EXPECT_EQ(query->Connection(), nullptr);
    EXPECT_EQ(ErrorOf([&] { query->Open(); }), "qrFact: Missing Connection");
}

TEST_F(SQLiteFixture, AFormKeepsTheQueryItsParametersAndPersistentFields) {
    // The form owns every component made below. ComponentToString saves them with the links
    // between them written by component name.
    TComponent form(nullptr);
    form.SetName("Form1");
    auto* conn = new TSQLiteConnection(&form);
    conn->SetName("Connection");
    conn->SetDatabaseName(path);
    auto* qr = new TSQLiteQuery(&form);
    qr->SetName("qrFact");
    qr->SetConnection(conn);
    // Only OrderID is persistent here, so Quantity, which would get a TSmallintField, has no field
    // at all.
    qr->SQL().SetText("select OrderID, Quantity from orders where orderdate < :orderdate order by OrderID");
    qr->ParamByName("orderdate")->SetAsDateTime(EncodeDate(1996, 1, 1));
    auto* id = new TIntegerField(&form);
    id->SetName("qrFactOrderID");
    id->SetFieldName("OrderID");
    id->SetDataSet(qr);
    auto* twice = new TIntegerField(&form);
    twice->SetName("qrFactTwice");
    twice->SetFieldName("Twice");
    twice->SetFieldKind(TFieldKind::fkCalculated);
    twice->SetDisplayLabel("Twice the order");
    twice->SetDataSet(qr);
    auto* source = new TDataSource(&form);
    source->SetName("Source");
    source->SetDataSet(qr);
    // Opening and closing before saving shows that fields made while open leave nothing in the
    // saved text.
    qr->Open();
    qr->Close();
    String text = ComponentToString(&form);
    EXPECT_NE(text.find("object qrFactOrderID: TIntegerField"), String::npos) << text;
    EXPECT_EQ(text.find("TSmallintField"), String::npos) << "default fields are never stored";
    // A property equal to its field class's default, such as Alignment, is not written.
    EXPECT_EQ(text.find("Alignment"), String::npos) << "each field class has its own default";

    TComponent copy(nullptr);
    // Reading back recreates the components under copy and resolves Connection and DataSet by
    // name. It also restores the parameter's value along with the persistent fields.
    StringToComponent(text, &copy);
    auto* qr2 = dynamic_cast<TSQLiteQuery*>(copy.FindComponent("qrFact"));
    ASSERT_NE(qr2, nullptr);
    ASSERT_EQ(qr2->FieldCount(), 2);
    EXPECT_EQ(qr2->FieldByName("Twice")->FieldKind(), TFieldKind::fkCalculated);
    EXPECT_EQ(qr2->FieldByName("Twice")->DisplayLabel(), "Twice the order");
    EXPECT_EQ(qr2->ParamByName("orderdate")->AsDateTime(), EncodeDate(1996, 1, 1));
    EXPECT_EQ(dynamic_cast<TDataSource*>(copy.FindComponent("Source"))->DataSet(), qr2);
    // Event handlers are not saved, so the copy needs its own before the calculated field gets a
    // value.
    qr2->OnCalcFields = [](TDataSet* d) {
        d->FieldByName("Twice")->SetAsInteger(d->FieldByName("OrderID")->AsInteger() * 2);
    };
    qr2->Open();
    EXPECT_EQ(qr2->RecordCount(), 2);
    // The first of the two orders before 1996 is 10248, and 10248 × 2 = 20496.
    EXPECT_EQ(qr2->FieldByName("Twice")->AsInteger(), 20496);
    qr2->Close();
    // Saving the copy must give the same text as saving the original form, including parameter
    // values and property order.
    EXPECT_EQ(ComponentToString(&copy), text) << "saving the copy gives the same form";
}

TEST(SQLiteFormFile, ARelativeDatabaseNameIsLookedUpBesideTheFormFile) {
    // A folder apart from the working one, holding a form file and the database it names.
    String folder = IncludeTrailingPathDelimiter(GetTempDir()) + "kvform_XXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    folder = IncludeTrailingPathDelimiter(folder);
    {
        // The inner scope ends the writer before the forms open the same file.
        TSQLiteConnection writer(nullptr);
        writer.SetReadOnly(false);
        writer.SetDatabaseName(folder + "beside.db");
        writer.Execute("CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('beside')");
    }
    // Builds a form in the text format that ComponentToString writes, with DatabaseName set to the
    // given name.
    auto formText = [](const String& name) {
        return "object Form1: TComponent\n  object Connection1: TSQLiteConnection\n    DatabaseName = '" +
               name +
               "'\n  end\n  object Query1: TSQLiteQuery\n    Connection = Connection1\n    SQL.Strings = (\n"
               "      'select v from t')\n  end\nend\n";
    };
    const String formFile = folder + "form.kvf";
    // Rewrites the form file on each call, then reads it. While reading, a relative DatabaseName
    // resolves against the form file's folder.
    auto readFile = [&](const String& name, TComponent& form) {
        std::ofstream(formFile, std::ios::binary) << formText(name);
        ReadComponentFile(formFile, &form);
        return dynamic_cast<TSQLiteConnection*>(form.FindComponent("Connection1"));
    };

    struct {
        // The cases give each DatabaseName and the file it should resolve to. A relative name that
        // exists beside the form becomes its full path, one that does not stays as written, and an
        // absolute name is kept.
        String Name, File;
    } cases[] = {
        {"beside.db", folder + "beside.db"},
        // No file of that name beside the form: the working folder's, as for a name set in code.
        {"elsewhere.db", "elsewhere.db"},
        {folder + "beside.db", folder + "beside.db"},
    };
    for (const auto& c : cases) {
        TComponent form(nullptr);
        TSQLiteConnection* connection = readFile(c.Name, form);
        ASSERT_NE(connection, nullptr);
        EXPECT_EQ(connection->DatabaseFile(), c.File) << c.Name;
    }

    TComponent form(nullptr);
    TSQLiteConnection* connection = readFile("beside.db", form);
    auto* query = dynamic_cast<TSQLiteQuery*>(form.FindComponent("Query1"));
    // Opening works from any working folder because beside.db was resolved next to the form. It
    // also connects the connection.
    query->Open();
    EXPECT_EQ(query->FieldByName("v")->AsString(), "beside");
    // The form is saved with the name it was read with.
    EXPECT_NE(ComponentToString(&form).find("DatabaseName = 'beside.db'"), String::npos);
    // Setting the same name changes nothing; a new name in code is the working folder's.
    connection->SetDatabaseName("beside.db");
    // The unchanged name keeps the open connection.
    EXPECT_TRUE(connection->Connected());
    // A new name closes the connection and is taken as written, without resolving it beside the
    // form.
    connection->SetDatabaseName("other.db");
    EXPECT_FALSE(connection->Connected());
    EXPECT_EQ(connection->DatabaseFile(), "other.db");

    // Read from a string or a stream, a form has no file to look beside.
    TComponent fromString(nullptr);
    // A form read from a string has no file to resolve against, so the relative name stays as
    // written.
    StringToComponent(formText("beside.db"), &fromString);
    EXPECT_EQ(dynamic_cast<TSQLiteConnection*>(fromString.FindComponent("Connection1"))->DatabaseFile(),
              "beside.db");
    // After a string read, ReadingFormFile gives an empty name.
    EXPECT_TRUE(ReadingFormFile().empty());

    // rmdir removes only an empty folder, so both files are deleted first.
    DeleteFile(formFile);
    DeleteFile(folder + "beside.db");
    rmdir(folder.c_str());
}
