-- The books the review windows, the checks and the registers of a new database read: the
-- reasons of sanctions, the results and outcomes of treatment with their federal codes, the
-- federal profiles of the fund's bed profiles, the drugs' books and the departments of the
-- sample hospital.

-- Reasons of sanctions (S_OSN of a sanction): the codes the intake's checks write, with the
-- clause of the fund's list of defects each stands for.
INSERT INTO PROTKAZ (KOD, OSN, KOMMENT) VALUES (52, '5.1.1', 'Нарушения, связанные с оформлением и предъявлением на оплату счетов и реестров счетов');
INSERT INTO PROTKAZ (KOD, OSN, KOMMENT) VALUES (53, '5.1.4', 'Некорректное заполнение полей реестра счетов');
INSERT INTO PROTKAZ (KOD, OSN, KOMMENT) VALUES (55, '5.7.2', 'Повторное предъявление случая, не предъявлявшегося ранее');
INSERT INTO PROTKAZ (KOD, OSN, KOMMENT) VALUES (57, '5.2.2', 'Предъявление на оплату помощи, не входящей в программу ОМС');
INSERT INTO PROTKAZ (KOD, OSN, KOMMENT) VALUES (62, '5.7.3', 'Повторно предъявленный случай без санкций по нему');
INSERT INTO PROTKAZ (KOD, OSN, KOMMENT) VALUES (65, '5.3.2', 'Нарушение порядка оказания медицинской помощи');
INSERT INTO PROTKAZ (KOD, OSN, KOMMENT) VALUES (66, '5.3.1', 'Превышение объемов медицинской помощи, установленных планом');
INSERT INTO PROTKAZ (KOD, OSN, KOMMENT) VALUES (69, '5.7.1', 'Дублирование случаев оказания медицинской помощи');
INSERT INTO PROTKAZ (KOD, OSN, KOMMENT) VALUES (118, '5.3.3', 'Отсутствие услуг, обязательных для метода высокотехнологичной помощи');

-- Results (RES_LECHEN) and outcomes (ISHOD_LECE) of a stay, and the federal codes the registers
-- carry for them (results V009, outcomes V012), in force for the whole of the year.
INSERT INTO RES_LECEN (ID, NAME) VALUES (1, 'выписан');
INSERT INTO RES_LECEN (ID, NAME) VALUES (2, 'переведен в другое ЛПУ');
INSERT INTO RES_LECEN (ID, NAME) VALUES (3, 'переведен в дневной стационар');
INSERT INTO RES_LECEN (ID, NAME) VALUES (4, 'переведен на другой профиль коек');
INSERT INTO RES_LECEN (ID, NAME) VALUES (5, 'лечение прервано по инициативе пациента');
INSERT INTO RES_LECEN (ID, NAME) VALUES (6, 'умер');
INSERT INTO ISHOD_LECE (MYKEY, NAME) VALUES (1, 'выздоровление');
INSERT INTO ISHOD_LECE (MYKEY, NAME) VALUES (2, 'улучшение');
INSERT INTO ISHOD_LECE (MYKEY, NAME) VALUES (3, 'без перемен');
INSERT INTO ISHOD_LECE (MYKEY, NAME) VALUES (4, 'ухудшение');
INSERT INTO RESULT_FED (IDRMP, OLD_RESULT, DATEBEG, DATEEND) VALUES (101, 1, '2011-01-01', NULL);
INSERT INTO RESULT_FED (IDRMP, OLD_RESULT, DATEBEG, DATEEND) VALUES (102, 2, '2011-01-01', NULL);
INSERT INTO RESULT_FED (IDRMP, OLD_RESULT, DATEBEG, DATEEND) VALUES (103, 3, '2011-01-01', NULL);
INSERT INTO RESULT_FED (IDRMP, OLD_RESULT, DATEBEG, DATEEND) VALUES (104, 4, '2011-01-01', NULL);
INSERT INTO RESULT_FED (IDRMP, OLD_RESULT, DATEBEG, DATEEND) VALUES (107, 5, '2011-01-01', NULL);
INSERT INTO RESULT_FED (IDRMP, OLD_RESULT, DATEBEG, DATEEND) VALUES (105, 6, '2011-01-01', NULL);
INSERT INTO ISHOD_FED (IDIZ, OLD_ID, DATEBEG, DATEEND) VALUES (101, 1, '2011-01-01', NULL);
INSERT INTO ISHOD_FED (IDIZ, OLD_ID, DATEBEG, DATEEND) VALUES (102, 2, '2011-01-01', NULL);
INSERT INTO ISHOD_FED (IDIZ, OLD_ID, DATEBEG, DATEEND) VALUES (103, 3, '2011-01-01', NULL);
INSERT INTO ISHOD_FED (IDIZ, OLD_ID, DATEBEG, DATEEND) VALUES (104, 4, '2011-01-01', NULL);

-- The federal bed profile (V020) of each bed type and the federal profile of care (V002) of
-- each of the fund's bed profiles.
INSERT INTO PROFIL_BED (BED_ID, OLD_BED) VALUES (73, 11);
INSERT INTO PROFIL_BED (BED_ID, OLD_BED) VALUES (76, 21);
INSERT INTO PROFIL_BED (BED_ID, OLD_BED) VALUES (59, 31);
INSERT INTO FED_TO_ZARED (KOD_OLD, KOD_NEW) VALUES (1, 97);
INSERT INTO FED_TO_ZARED (KOD_OLD, KOD_NEW) VALUES (2, 112);
INSERT INTO FED_TO_ZARED (KOD_OLD, KOD_NEW) VALUES (3, 68);

-- The drugs' books, by the codes the packages bring: international and trade names, forms and
-- units.
INSERT INTO SPR_LEKAR_MNN (ID, NAME_RUS) VALUES ('101', 'Цефтриаксон');
INSERT INTO SPR_LEKAR_MNN (ID, NAME_RUS) VALUES ('102', 'Эналаприл');
INSERT INTO SPR_LEKAR_TRN (ID, NAME_RUS, NAME_LATIN, INN_ID) VALUES (202, 'Роцефин', 'Rocephin', 101);
INSERT INTO SPR_LEKAR_TRN (ID, NAME_RUS, NAME_LATIN, INN_ID) VALUES (203, 'Энап', 'Enap', 102);
INSERT INTO SPR_LEKAR_FORM (ID, NAME_FULL, NAME_SHORT) VALUES ('3', 'порошок для приготовления раствора для инъекций', 'пор. д/ин.');
INSERT INTO SPR_LEKAR_FORM (ID, NAME_FULL, NAME_SHORT) VALUES ('1', 'таблетки', 'табл.');
INSERT INTO SPR_LEKAR_MEASURE (ID, NAME) VALUES ('4', 'г');
INSERT INTO SPR_LEKAR_MEASURE (ID, NAME) VALUES ('5', 'фл');
INSERT INTO SPR_LEKAR_MEASURE (ID, NAME) VALUES ('1', 'мг');
INSERT INTO SPR_LEKAR_MEASURE (ID, NAME) VALUES ('2', 'шт');

-- The departments of the first hospital (a stage's OTDELENIE is the department's ID_TIP).
INSERT INTO BRANCH (ID, ID_TIP, BR_NAME, ID_LPU) VALUES (NEXT VALUE FOR GEN_BRANCH_ID, 1, 'Терапевтическое отделение', 1);
INSERT INTO BRANCH (ID, ID_TIP, BR_NAME, ID_LPU) VALUES (NEXT VALUE FOR GEN_BRANCH_ID, 2, 'Хирургическое отделение', 1);
INSERT INTO BRANCH (ID, ID_TIP, BR_NAME, ID_LPU) VALUES (NEXT VALUE FOR GEN_BRANCH_ID, 3, 'Педиатрическое отделение', 1);
COMMIT;
