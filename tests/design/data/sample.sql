DROP TABLE IF EXISTS f;
DROP TABLE IF EXISTS l;
CREATE TABLE f (id INTEGER, region TEXT, product TEXT, qty REAL, amount REAL, city TEXT);
INSERT INTO f VALUES (1, 'N', 'Apples', 1.5, 10, 'OS'), (2, 'S', 'Pears', 2, 20, 'BG'), (3, 'N', 'Plums', 3, 5, 'OS');
CREATE TABLE l (code TEXT, parent TEXT, name TEXT, pop INTEGER);
INSERT INTO l VALUES ('OS', NULL, 'Oslo', 700), ('BG', NULL, 'Bergen', 280);
