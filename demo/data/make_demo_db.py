#!/usr/bin/env python3
"""Writes the demo's sample order database (SQLite), the same bytes of content on every run.

    make_demo_db.py OUTPUT.db [--lines N]

Every value comes from a fixed table or from our own splitmix64 generator with a fixed seed, rows
are inserted in a fixed order with bound parameters, and the file is written under a temporary
name in the target folder and renamed over the target only once it is complete and its content
rules hold. Dates are ISO text ("1995-08-15"), as the program's data layer reads them.
"""

import argparse
import datetime
import os
import sqlite3
import sys
import tempfile

MASK64 = (1 << 64) - 1
SEED = 0x5EED_D3A0_2026_0035


class SplitMix64:
    """splitmix64 (Steele, Lea, Flood 2014): tiny, fast and the same on every Python."""

    def __init__(self, seed):
        self.state = seed & MASK64

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK64
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK64
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK64
        return z ^ (z >> 31)

    def below(self, n):
        """An integer in [0, n); the modulo bias is far below anything the demo could show."""
        return self.next() % n


CATEGORIES = [
    ("Beverages", "Soft drinks, coffees, teas, beers, and ales"),
    ("Sauces", "Sweet and savory sauces, relishes, spreads, and seasonings"),
    ("Sweets", "Desserts, candies, and sweet breads"),
    ("Dairy", "Cheeses and milk products"),
    ("Bakery", "Breads, crackers, pasta, and cereal"),
    ("Meat", "Prepared meats"),
    ("Vegetables", "Dried fruit and bean curd"),
    ("Seafood", "Seaweed and fish"),
]
# The category that sells twice in 1994, never in 1995 (its 1995 cells are empty) and normally
# in 1996: it gives the view both a category-year sum under 1000 and a missing one.
RARE_CATEGORY = 8

# Five products per category, each with its list price; prices are multiples of 0.25, so every
# amount and every sum of amounts is exact in binary floating point and totals agree to the cent.
PRODUCTS = [
    (1, "Mountain Spring Water", 4.50), (1, "Ginger Lemonade", 7.25), (1, "Highland Black Tea", 12.00),
    (1, "Roasted Arabica", 23.75), (1, "Amber Ale", 14.00),
    (2, "Sweet Chili Relish", 9.75), (2, "Smoked Pepper Sauce", 11.50), (2, "Herb Garden Pesto", 16.25),
    (2, "Old Harbour Mustard", 6.00), (2, "Cranberry Chutney", 13.50),
    (3, "Hazelnut Pralines", 18.50), (3, "Honey Almond Cake", 21.00), (3, "Dark Chocolate Bar", 8.75),
    (3, "Maple Fudge", 10.25), (3, "Cinnamon Rolls", 5.50),
    (4, "Aged Mountain Cheese", 34.00), (4, "Creamy Goat Cheese", 19.25), (4, "Farm Butter", 7.50),
    (4, "Blue Valley Cheese", 27.75), (4, "Fresh Yoghurt", 3.25),
    (5, "Rye Crispbread", 6.75), (5, "Durum Penne", 4.25), (5, "Oat Breakfast Flakes", 5.00),
    (5, "Sourdough Loaf", 8.00), (5, "Buckwheat Noodles", 9.25),
    (6, "Country Ham", 39.50), (6, "Smoked Sausages", 22.25), (6, "Game Pie", 31.00),
    (6, "Duck Rillettes", 26.50), (6, "Beef Jerky", 15.75),
    (7, "Dried Apricots", 11.25), (7, "Bean Curd", 7.00), (7, "Pickled Beetroot", 5.75),
    (7, "Sun-dried Tomatoes", 13.25), (7, "Marinated Artichokes", 17.50),
    (8, "Smoked Salmon", 29.50), (8, "Pickled Herring", 9.50), (8, "Crab Meat", 24.00),
    (8, "Nori Sheets", 6.25), (8, "Anchovy Fillets", 12.75),
]

SHIPPERS = [("Swift Freight", "(503) 555-9831"), ("Harbour Express", "(503) 555-3199"),
            ("Blue Line Cargo", "(503) 555-9931")]

# Regions > cities > customers: three levels of the customer tree. Orders go to customers only.
REGIONS = [
    ("North", [("Lakeside", ["Alder Foods", "Birch Market", "Cedar Deli", "Dune Grocers"]),
               ("Frostford", ["Elm Provisions", "Fjord Traders", "Glacier Foods", "Heath Stores"]),
               ("Pinecrest", ["Iris Pantry", "Juniper Shop", "Kestrel Foods", "Larch Market"])]),
    ("South", [("Sunport", ["Mango Corner", "Nectar Deli", "Olive Grove", "Palm Provisions"]),
               ("Redcliff", ["Quince Foods", "Rosemary Market", "Saffron Store", "Tamarind Traders"]),
               ("Baywater", ["Umber Grocers", "Vine Pantry", "Willow Foods", "Yarrow Shop"])]),
    ("East", [("Dawnfield", ["Zest Market", "Amber Pantry", "Bramble Foods", "Clover Deli"]),
              ("Riverton", ["Daisy Stores", "Ember Grocers", "Fennel Traders", "Garnet Foods"]),
              ("Stonebridge", ["Hollow Market", "Ivy Provisions", "Jasper Deli", "Kelp Foods"])]),
    ("West", [("Sundown", ["Lotus Market", "Myrtle Foods", "Nutmeg Pantry", "Orchid Deli"]),
              ("Canyon City", ["Pepper Stores", "Quartz Grocers", "Russet Foods", "Sorrel Traders"]),
              ("Westmere", ["Thyme Market", "Umbra Foods", "Violet Deli", "Wheat Provisions"])]),
]

EMPLOYEES = [
    # LastName, FirstName, Title, TitleOfCourtesy, BirthDate, HireDate, Address, City, Region,
    # PostalCode, Country, HomePhone, Extension, Notes, ReportsTo
    ("Morgan", "Ada", "Sales Representative", "Ms.", "1958-12-08", "1992-05-01", "14 Linden Way",
     "Lakeside", "NR", "98122", "USA", "(206) 555-9857", "5467", "Holds a degree in chemistry.", 2),
    ("Keller", "Victor", "Vice President, Sales", "Dr.", "1952-02-19", "1992-08-14", "908 Elm Road",
     "Frostford", "NR", "98401", "USA", "(206) 555-9482", "3457", "Joined as a sales representative.", None),
    ("Lindqvist", "Jane", "Sales Representative", "Ms.", "1963-08-30", "1992-04-01", "722 Moss Ct.",
     "Pinecrest", "NR", "98033", "USA", "(206) 555-3412", "3355", "Studied at a college of business.", 2),
    ("Okafor", "Marian", "Sales Representative", "Mrs.", "1957-09-19", "1993-05-03", "4110 Old Mill Rd.",
     "Sunport", "SR", "98052", "USA", "(206) 555-8122", "5176", "Member of the sales club.", 2),
    ("Brandt", "Steven", "Sales Manager", "Mr.", "1955-03-04", "1993-10-17", "14 Garrett Hill",
     "Redcliff", "SR", "90210", "USA", "(71) 555-4848", "3453", "Leads the southern team.", 2),
    ("Tanaka", "Michio", "Sales Representative", "Mr.", "1963-07-02", "1993-10-17", "Coventry House",
     "Baywater", "SR", "10410", "USA", "(71) 555-7773", "428", "Speaks three languages.", 5),
    ("Novak", "Robert", "Sales Representative", "Mr.", "1960-05-29", "1994-01-02", "Edgeham Hollow",
     "Riverton", "ER", "20301", "USA", "(71) 555-5598", "465", "Served in the navy.", 5),
    ("Ferreira", "Laura", "Inside Sales Coordinator", "Ms.", "1958-01-09", "1994-03-05", "4726 11th Ave.",
     "Dawnfield", "ER", "98105", "USA", "(206) 555-1189", "2344", "Reads and writes French.", 2),
    ("Duval", "Anne", "Sales Representative", "Ms.", "1966-01-27", "1994-11-15", "7 Houndstooth Rd.",
     "Westmere", "WR", "30201", "USA", "(71) 555-4444", "452", "Holds a degree in English.", 5),
]

FIRST_DAY = datetime.date(1994, 7, 4)
LAST_DAY = datetime.date(1996, 12, 31)
MARKED_DAY = datetime.date(1995, 8, 15)
DISCOUNTS = [0.0, 0.0, 0.0, 0.05, 0.1, 0.15, 0.2, 0.25]

SCHEMA = """
CREATE TABLE categories (
    CategoryID INTEGER PRIMARY KEY AUTOINCREMENT,
    CategoryName NVARCHAR(15) NOT NULL,
    Description NVARCHAR(255)
);
CREATE TABLE products (
    ProductID INTEGER PRIMARY KEY,
    ProductName NVARCHAR(40) NOT NULL,
    CategoryID INTEGER NOT NULL REFERENCES categories(CategoryID),
    ListPrice NUMERIC(19,4) NOT NULL
);
CREATE TABLE shippers (
    ShipperID INTEGER PRIMARY KEY,
    CompanyName NVARCHAR(40) NOT NULL,
    Phone NVARCHAR(24)
);
CREATE TABLE customers (
    CustomerID INTEGER PRIMARY KEY,
    Parent_ID INTEGER REFERENCES customers(CustomerID),
    Name NVARCHAR(40) NOT NULL
);
CREATE TABLE employees (
    EmployeeID INTEGER PRIMARY KEY AUTOINCREMENT,
    LastName NVARCHAR(20) NOT NULL,
    FirstName NVARCHAR(10) NOT NULL,
    Title NVARCHAR(30),
    TitleOfCourtesy NVARCHAR(25),
    BirthDate DATETIME,
    HireDate DATETIME,
    Address NVARCHAR(60),
    City NVARCHAR(15),
    Region NVARCHAR(15),
    PostalCode NVARCHAR(10),
    Country NVARCHAR(15),
    HomePhone NVARCHAR(24),
    Extension NVARCHAR(4),
    Notes NVARCHAR(255),
    ReportsTo INTEGER REFERENCES employees(EmployeeID)
);
CREATE TABLE orders (
    OrderID INTEGER PRIMARY KEY,
    CustomerID INTEGER NOT NULL REFERENCES customers(CustomerID),
    EmployeeID INTEGER NOT NULL REFERENCES employees(EmployeeID),
    OrderDate DATETIME NOT NULL,
    ShipVia INTEGER NOT NULL REFERENCES shippers(ShipperID)
);
CREATE TABLE order_details (
    OrderID INTEGER NOT NULL REFERENCES orders(OrderID),
    ProductID INTEGER NOT NULL REFERENCES products(ProductID),
    UnitPrice NUMERIC(19,4) NOT NULL,
    Quantity SMALLINT NOT NULL,
    Discount REAL NOT NULL,
    PRIMARY KEY (OrderID, ProductID)
);
CREATE VIEW factquery AS
SELECT od.UnitPrice, od.Quantity, od.Discount, o.CustomerID, o.EmployeeID, o.OrderDate, o.ShipVia,
       od.ProductID, c.CategoryID, od.OrderID
FROM order_details od
JOIN orders o ON o.OrderID = od.OrderID
JOIN products p ON p.ProductID = od.ProductID
JOIN categories c ON c.CategoryID = p.CategoryID;
"""


def customer_rows():
    rows = []
    next_id = 1
    region_ids = []
    for region, _ in REGIONS:
        rows.append((next_id, None, region))
        region_ids.append(next_id)
        next_id += 1
    city_ids = []
    for (_, cities), region_id in zip(REGIONS, region_ids):
        for city, _ in cities:
            rows.append((next_id, region_id, city))
            city_ids.append(next_id)
            next_id += 1
    leaves = []
    city_index = 0
    for _, cities in REGIONS:
        for _, names in cities:
            for name in names:
                rows.append((next_id, city_ids[city_index], name))
                leaves.append(next_id)
                next_id += 1
            city_index += 1
    return rows, leaves


def order_lines(rng, lines, leaves):
    """Orders of one to five lines each, dated evenly from FIRST_DAY to LAST_DAY."""
    span = (LAST_DAY - FIRST_DAY).days
    common = [i + 1 for i, p in enumerate(PRODUCTS) if p[0] != RARE_CATEGORY]
    rare = [i + 1 for i, p in enumerate(PRODUCTS) if p[0] == RARE_CATEGORY]
    orders, details = [], []
    order_id = 10248
    rare_sold_1994 = 0
    marked = False
    k = 0
    while len(details) < lines:
        # Dated by the position of the order's first line, so the last order (which starts at most
        # five lines before the end) falls on LAST_DAY whatever the number of lines.
        day = FIRST_DAY + datetime.timedelta(days=min(span, len(details) * span // (lines - 5)))
        if not marked and day >= MARKED_DAY:
            day, marked = MARKED_DAY, True
        k += 1
        orders.append((order_id, leaves[rng.below(len(leaves))], 1 + rng.below(len(EMPLOYEES)),
                       day.isoformat(), 1 + rng.below(len(SHIPPERS))))
        count = min(1 + rng.below(5), lines - len(details))
        pool = list(common) if day.year < 1996 else common + rare
        for _ in range(count):
            if day.year == 1994 and rare_sold_1994 < 2 and k > 1:
                product = rare[rare_sold_1994]
                quantity = 2
                rare_sold_1994 += 1
                discount = 0.0
            else:
                product = pool[rng.below(len(pool))]
                quantity = 1 + rng.below(60)
                discount = DISCOUNTS[rng.below(len(DISCOUNTS))]
            if product in pool:
                pool.remove(product)
            price = PRODUCTS[product - 1][2]
            details.append((order_id, product, price, quantity, discount))
            if not pool:
                break
        order_id += 1
    return orders, details


def check_content(con):
    """The rules the demo's views and tests rely on; a violation stops before the file is kept."""
    q = lambda sql: con.execute(sql).fetchall()
    one = lambda sql: con.execute(sql).fetchone()[0]
    for table in ("categories", "products", "shippers", "customers", "employees", "orders", "order_details"):
        assert one(f"select count(*) from {table}") > 0, f"{table} is empty"
    assert one("select count(*) from categories") == 8
    assert one("select count(*) from products") == 40
    assert one("select count(*) from shippers") == 3
    assert one("select count(*) from employees") == 9
    # Every fact customer is a leaf of the customer tree, and every lookup key exists.
    assert one("select count(*) from factquery f where exists "
               "(select 1 from customers c where c.Parent_ID = f.CustomerID)") == 0
    for key, table, column in (("CustomerID", "customers", "CustomerID"),
                               ("EmployeeID", "employees", "EmployeeID"),
                               ("ShipVia", "shippers", "ShipperID"),
                               ("ProductID", "products", "ProductID"),
                               ("CategoryID", "categories", "CategoryID")):
        assert one(f"select count(*) from factquery f where not exists "
                   f"(select 1 from {table} t where t.{column} = f.{key})") == 0, key
    assert one("select count(*) from customers c where Parent_ID is not null and not exists "
               "(select 1 from customers p where p.CustomerID = c.Parent_ID)") == 0
    assert one("select max(depth) from (with recursive t(id, depth) as ("
               "select CustomerID, 1 from customers where Parent_ID is null union all "
               "select c.CustomerID, t.depth + 1 from customers c join t on c.Parent_ID = t.id) "
               "select depth from t)") >= 3
    assert one("select count(*) from factquery where OrderDate is null") == 0
    assert one("select min(OrderDate) from factquery") >= "1994-07-01"
    assert one("select min(OrderDate) from factquery") < "1994-08-01"
    assert one("select max(OrderDate) from factquery") >= "1996-12-01"
    assert one("select max(OrderDate) from factquery") <= "1996-12-31"
    assert one("select count(*) from factquery where OrderDate = '1995-08-15'") > 0
    assert one("select count(distinct substr(OrderDate, 6, 2)) from factquery "
               "where OrderDate < '1996-01-01'") == 12
    assert one("select count(distinct Quantity * UnitPrice) from factquery") >= 15
    sums = [row[0] for row in q("select sum(Quantity * UnitPrice) from factquery "
                                "group by CategoryID, substr(OrderDate, 1, 4)")]
    assert min(sums) < 1000 < max(sums), "category-year sums must lie under and over 1000"
    assert one(f"select count(*) from factquery where CategoryID = {RARE_CATEGORY} "
               "and OrderDate >= '1995-01-01' and OrderDate < '1996-01-01'") == 0
    assert one(f"select count(*) from factquery where CategoryID = {RARE_CATEGORY} "
               "and OrderDate < '1995-01-01'") > 0


def build(path, lines):
    rng = SplitMix64(SEED)
    customers, leaves = customer_rows()
    orders, details = order_lines(rng, lines, leaves)
    con = sqlite3.connect(path)
    try:
        con.executescript(SCHEMA)
        with con:
            con.executemany("insert into categories (CategoryName, Description) values (?, ?)", CATEGORIES)
            con.executemany("insert into products values (?, ?, ?, ?)",
                            [(i + 1, name, category, price) for i, (category, name, price) in enumerate(PRODUCTS)])
            con.executemany("insert into shippers values (?, ?, ?)",
                            [(i + 1, name, phone) for i, (name, phone) in enumerate(SHIPPERS)])
            con.executemany("insert into customers values (?, ?, ?)", customers)
            con.executemany("insert into employees (LastName, FirstName, Title, TitleOfCourtesy, BirthDate, "
                            "HireDate, Address, City, Region, PostalCode, Country, HomePhone, Extension, "
                            "Notes, ReportsTo) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", EMPLOYEES)
            con.executemany("insert into orders values (?, ?, ?, ?, ?)", orders)
            con.executemany("insert into order_details values (?, ?, ?, ?, ?)", details)
        check_content(con)
    finally:
        con.close()


def main(argv=None):
    parser = argparse.ArgumentParser(description="Writes the demo's sample order database.")
    parser.add_argument("output", help="the database file to write (replaced when it exists)")
    parser.add_argument("--lines", type=int, default=2200, help="number of order lines (default 2200)")
    args = parser.parse_args(argv)
    if args.lines < 200:
        parser.error("--lines must be at least 200, so that every month and category-year rule can hold")
    target = os.path.abspath(args.output)
    folder = os.path.dirname(target)
    fd, temp = tempfile.mkstemp(prefix=".make_demo_db.", suffix=".tmp", dir=folder)
    os.close(fd)
    os.unlink(temp)
    try:
        build(temp, args.lines)
        os.replace(temp, target)
    except BaseException:
        if os.path.exists(temp):
            os.unlink(temp)
        raise
    return 0


if __name__ == "__main__":
    sys.exit(main())
