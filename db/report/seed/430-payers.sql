-- Payers' requisites of the invoices and the insurers of the registers.
UPDATE OR INSERT INTO ZARED (ID, FNAME, INDX, ADDRESS, PHONE, INN, KPP, BANK, P_C, BIKBANK)
  VALUES (1, 'Территориальный фонд ОМС Заречной области', '400001', 'г. Заречье, ул. Мира, 5', '11-11-11', '3444111111', '344401001', 'Отделение Заречье', '40102810000000000001', '041806001') MATCHING (ID);
UPDATE OR INSERT INTO ZARED (ID, FNAME, INDX, ADDRESS, PHONE, INN, KPP, BANK, P_C, BIKBANK)
  VALUES (2, 'СМО "Здоровье"', '400002', 'г. Заречье, ул. Садовая, 2', '22-22-22', '3444222222', '344401001', 'Банк "Заречье"', '40701810000000000002', '041806002') MATCHING (ID);
UPDATE OR INSERT INTO ZARED (ID, FNAME, INDX, ADDRESS, PHONE, INN, KPP, BANK, P_C, BIKBANK)
  VALUES (3, 'СМО "Заречье-Мед"', '400003', 'г. Заречье, ул. Речная, 3', '33-33-33', '3444333333', '344401001', 'Банк "Заречье"', '40701810000000000003', '041806002') MATCHING (ID);
UPDATE OR INSERT INTO ZARED (ID, FNAME, INDX, ADDRESS, PHONE, INN, KPP, BANK, P_C, BIKBANK)
  VALUES (5, 'СМО "Надёжная"', '400005', 'г. Заречье, ул. Лесная, 5', '55-55-55', '3444555555', '344401001', 'Банк "Заречье"', '40701810000000000005', '041806002') MATCHING (ID);

INSERT INTO SMO (O_COD, O_TERR, SMOCOD, OGRN, TERR_OKATO, NAME) VALUES ('2778', '3400', '34001', '1023400000001', '18000', 'СМО "Заречье-Мед"');
INSERT INTO SMO (O_COD, O_TERR, SMOCOD, OGRN, TERR_OKATO, NAME) VALUES ('2779', '3400', '34002', '1023400000002', '18000', 'СМО "Здоровье"');
INSERT INTO SMO (O_COD, O_TERR, SMOCOD, OGRN, TERR_OKATO, NAME) VALUES ('2989', '3400', '34003', '1023400000003', '18000', 'СМО "Надёжная"');
-- The insurers of other regions, each with the code their patients' policies carry (POLIS), by
-- which a package's case taken in finds its insurer again.
INSERT INTO SMO (O_COD, O_TERR, SMOCOD, OGRN, TERR_OKATO, NAME) VALUES ('5001', '5001', '50001', '1025000000001', '46000', 'ТФОМС Соседней области');
-- The region the sample reports' out-of-territory patients come from (their POL_OBL).
INSERT INTO SMO (O_COD, O_TERR, SMOCOD, OGRN, TERR_OKATO, NAME) VALUES ('5000', '5000', '50000', '1025000000000', '45000', 'ТФОМС Северной области');
