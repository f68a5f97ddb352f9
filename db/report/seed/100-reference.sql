-- Reference data of a new year's database: months, types of stay, payment kinds,
-- review marks, a few hospitals and profiles and the database version marker.
-- A hospital's UROV is its level of care as the pricing and the analyses read it: "Р" a
-- district's hospital (with LPU_SELO 1 a rural one, priced by the rural tariff), "Г" a city's,
-- "К" the region's. UR_KSG holds its tariff level letters R, S, G, K (Latin: they name the
-- tariff columns R_UR .. K_UR), the first for round-the-clock stays, the second for day
-- hospitals. LPU_GRPS is the group every analysis totals it in (PRINAD).

INSERT INTO MONTHS (ID, NAME, CLOSEM) VALUES (1, 'январь', 0);
INSERT INTO MONTHS (ID, NAME, CLOSEM) VALUES (2, 'февраль', 0);
INSERT INTO MONTHS (ID, NAME, CLOSEM) VALUES (3, 'март', 0);
INSERT INTO MONTHS (ID, NAME, CLOSEM) VALUES (4, 'апрель', 0);
INSERT INTO MONTHS (ID, NAME, CLOSEM) VALUES (5, 'май', 0);
INSERT INTO MONTHS (ID, NAME, CLOSEM) VALUES (6, 'июнь', 0);
INSERT INTO MONTHS (ID, NAME, CLOSEM) VALUES (7, 'июль', 0);
INSERT INTO MONTHS (ID, NAME, CLOSEM) VALUES (8, 'август', 0);
INSERT INTO MONTHS (ID, NAME, CLOSEM) VALUES (9, 'сентябрь', 0);
INSERT INTO MONTHS (ID, NAME, CLOSEM) VALUES (10, 'октябрь', 0);
INSERT INTO MONTHS (ID, NAME, CLOSEM) VALUES (11, 'ноябрь', 0);
INSERT INTO MONTHS (ID, NAME, CLOSEM) VALUES (12, 'декабрь', 0);

INSERT INTO STACIONAR (ID, NAME) VALUES (1, 'стационар круглосуточный');
INSERT INTO STACIONAR (ID, NAME) VALUES (2, 'дневной при поликлинике');
INSERT INTO STACIONAR (ID, NAME) VALUES (3, 'стационар на дому');
INSERT INTO STACIONAR (ID, NAME) VALUES (4, 'стационар при стационаре');

INSERT INTO VIDOPLAT (OPLAT, NAIM) VALUES (1, 'ОМС');
INSERT INTO VIDOPLAT (OPLAT, NAIM) VALUES (2, 'бюджет');
INSERT INTO VIDOPLAT (OPLAT, NAIM) VALUES (3, 'платные услуги');
INSERT INTO VIDOPLAT (OPLAT, NAIM) VALUES (4, 'ДМС');
INSERT INTO VIDOPLAT (OPLAT, NAIM) VALUES (5, 'другое');
INSERT INTO VIDOPLAT (OPLAT, NAIM) VALUES (6, 'ВМП');
INSERT INTO VIDOPLAT (OPLAT, NAIM) VALUES (7, 'Реабилитация');

INSERT INTO SEEOMS (ID, NAME) VALUES (0, 'не просмотрен');
INSERT INTO SEEOMS (ID, NAME) VALUES (1, 'принят');
INSERT INTO SEEOMS (ID, NAME) VALUES (2, 'отклонён');
INSERT INTO SEEECON (ID, NAME) VALUES (0, 'не просмотрен');
INSERT INTO SEEECON (ID, NAME) VALUES (1, 'принят');
INSERT INTO SEEECON (ID, NAME) VALUES (2, 'отклонён');
INSERT INTO SEEEXP (ID, NAME) VALUES (0, 'не просмотрен');
INSERT INTO SEEEXP (ID, NAME) VALUES (1, 'просмотрен');

INSERT INTO KURACIA (ID, NAME) VALUES (1, 'плановая');
INSERT INTO KURACIA (ID, NAME) VALUES (2, 'экстренная');

INSERT INTO PRINAD (ID, NAME) VALUES (1, 'ЦРБ');
INSERT INTO PRINAD (ID, NAME) VALUES (2, 'г. Велигор');
INSERT INTO PRINAD (ID, NAME) VALUES (3, 'г. Тальмерск');
INSERT INTO PRINAD (ID, NAME) VALUES (4, 'Областные');
INSERT INTO PRINAD (ID, NAME) VALUES (5, 'Ведомственные');

INSERT INTO RAYON (ID, NAME) VALUES (1, 'город');
INSERT INTO RAYON (ID, NAME) VALUES (2, 'Заречный район');

INSERT INTO LINKLPU (ID, NAME) VALUES (1, 'самостоятельное');
INSERT INTO OWNERLPU (ID, NAME) VALUES (1, 'областная собственность');
INSERT INTO OWNERLPU (ID, NAME) VALUES (2, 'муниципальная собственность');

-- Kinds of order of a licence: compulsory insurance, budget, both.
INSERT INTO M_ZAK (KOD, NAME) VALUES (1, 'ОМС');
INSERT INTO M_ZAK (KOD, NAME) VALUES (2, 'бюджет');
INSERT INTO M_ZAK (KOD, NAME) VALUES (3, 'ОМС и бюджет');

INSERT INTO DAY_TYPE (ID, NAME) VALUES (1, 'рабочий день');
INSERT INTO DAY_TYPE (ID, NAME) VALUES (2, 'выходной день');

-- Diagnosis groups of the morbidity analysis: codes and ranges of ICD-10.
INSERT INTO DIAGNOZ (NAME, MKB) VALUES ('Болезни системы кровообращения', 'I00-I99');
INSERT INTO DIAGNOZ (NAME, MKB) VALUES ('Болезни органов дыхания', 'J00-J99');
INSERT INTO DIAGNOZ (NAME, MKB) VALUES ('Болезни органов пищеварения', 'K00-K93');

INSERT INTO SPEZ (KOD_ST, NAME_ST) VALUES ('001', 'терапия');
INSERT INTO SPEZ (KOD_ST, NAME_ST) VALUES ('002', 'хирургия');
INSERT INTO SPEZ (KOD_ST, NAME_ST) VALUES ('003', 'педиатрия');

-- The ICD-10 directory keyed by its codes, as the checks read it, with the marks of what may be
-- paid and for whom ("1"; OMS "0": paid by the budget alone): the codes of the seed's cases and
-- of the sample reports. The fund's own directory replaces it ("Справочники").
INSERT INTO NOZOLOG (ID, CODE, NAIM, OMS, OMS_VZ, OMS_D, M, F, BUD, D_0, B_VZ, B_D)
  VALUES (1, 'I10', 'Эссенциальная (первичная) гипертензия', '1', '1', '1', '1', '1', '1', '1', '1', '1');
INSERT INTO NOZOLOG (ID, CODE, NAIM, OMS, OMS_VZ, OMS_D, M, F, BUD, D_0, B_VZ, B_D)
  VALUES (2, 'I11.9', 'Гипертензивная болезнь с преимущественным поражением сердца без (застойной) сердечной недостаточности', '1', '1', '1', '1', '1', '1', '1', '1', '1');
INSERT INTO NOZOLOG (ID, CODE, NAIM, OMS, OMS_VZ, OMS_D, M, F, BUD, D_0, B_VZ, B_D)
  VALUES (3, 'I20.0', 'Нестабильная стенокардия', '1', '1', '1', '1', '1', '1', '1', '1', '1');
INSERT INTO NOZOLOG (ID, CODE, NAIM, OMS, OMS_VZ, OMS_D, M, F, BUD, D_0, B_VZ, B_D)
  VALUES (4, 'I25.1', 'Атеросклеротическая болезнь сердца', '1', '1', '1', '1', '1', '1', '1', '1', '1');
INSERT INTO NOZOLOG (ID, CODE, NAIM, OMS, OMS_VZ, OMS_D, M, F, BUD, D_0, B_VZ, B_D)
  VALUES (5, 'J06.9', 'Острая инфекция верхних дыхательных путей неуточненная', '1', '1', '1', '1', '1', '1', '1', '1', '1');
INSERT INTO NOZOLOG (ID, CODE, NAIM, OMS, OMS_VZ, OMS_D, M, F, BUD, D_0, B_VZ, B_D)
  VALUES (6, 'J18.9', 'Пневмония неуточненная', '1', '1', '1', '1', '1', '1', '1', '1', '1');
INSERT INTO NOZOLOG (ID, CODE, NAIM, OMS, OMS_VZ, OMS_D, M, F, BUD, D_0, B_VZ, B_D)
  VALUES (7, 'K35.8', 'Острый аппендицит, другой и неуточненный', '1', '1', '1', '1', '1', '1', '1', '1', '1');
INSERT INTO NOZOLOG (ID, CODE, NAIM, OMS, OMS_VZ, OMS_D, M, F, BUD, D_0, B_VZ, B_D)
  VALUES (8, 'K80.1', 'Камни желчного пузыря с другим холециститом', '1', '1', '1', '1', '1', '1', '1', '1', '1');
INSERT INTO NOZOLOG (ID, CODE, NAIM, OMS, OMS_VZ, OMS_D, M, F, BUD, D_0, B_VZ, B_D)
  VALUES (9, 'F20.0', 'Параноидная шизофрения', '0', '0', '0', '1', '1', '1', '1', '1', '1');

INSERT INTO COMPANY (ID, COMP_CODE, COMP_NAME, TERR_CODE) VALUES (1, '2778', 'СМО "Заречье-Мед"', '34000');
INSERT INTO COMPANY (ID, COMP_CODE, COMP_NAME, TERR_CODE) VALUES (2, '2779', 'СМО "Здоровье"', '34000');
INSERT INTO COMPANY (ID, COMP_CODE, COMP_NAME, TERR_CODE) VALUES (3, '2989', 'СМО "Надёжная"', '34000');

INSERT INTO PROFIL (TIP_PROF, NAME, PROF_MES) VALUES (1, 'терапевтические', 'T');
INSERT INTO PROFIL (TIP_PROF, NAME, PROF_MES) VALUES (2, 'хирургические', 'X');
INSERT INTO PROFIL (TIP_PROF, NAME, PROF_MES) VALUES (3, 'педиатрические', 'P');

-- A hospital's bed types, each with the fund's bed profile (OMS) and the federal bed profile
-- (NEW_BED, V020) that its stays carry in the registers.
INSERT INTO LST_KOIKI (TIP, OMS, NEW_BED, PROFIL) VALUES (11, 1, 73, 'терапевтические');
INSERT INTO LST_KOIKI (TIP, OMS, NEW_BED, PROFIL) VALUES (21, 2, 76, 'хирургические общие');
INSERT INTO LST_KOIKI (TIP, OMS, NEW_BED, PROFIL) VALUES (31, 3, 59, 'педиатрические');

-- NPP: the hospital's row in the forms that list hospitals by their number ("Объёмы и затраты").
INSERT INTO LPU (ID, NAME, FNAME, UROV, LPU_GRPS, OLD_GRPS, LPU_SELO, IS_STAC, ID2, RAYON, LINKLPU, OWNERLPU, UR_KSG, NPP)
  VALUES (1, 'Областная больница', 'Областная клиническая больница', 'К', 4, 4, 0, 1, 1, 1, 1, 1, 'KK', 1);
INSERT INTO LPU (ID, NAME, FNAME, UROV, LPU_GRPS, OLD_GRPS, LPU_SELO, IS_STAC, ID2, RAYON, LINKLPU, OWNERLPU, UR_KSG, NPP)
  VALUES (2, 'Городская больница №1', 'Городская больница №1', 'Г', 2, 2, 0, 1, 2, 1, 1, 2, 'GG', 2);
INSERT INTO LPU (ID, NAME, FNAME, UROV, LPU_GRPS, OLD_GRPS, LPU_SELO, IS_STAC, ID2, RAYON, LINKLPU, OWNERLPU, UR_KSG, NPP)
  VALUES (3, 'Заречная ЦРБ', 'Заречная центральная районная больница', 'Р', 1, 1, 1, 1, 3, 2, 1, 2, 'RR', 3);
INSERT INTO LPU (ID, NAME, FNAME, UROV, LPU_GRPS, OLD_GRPS, LPU_SELO, IS_STAC, ID2, RAYON, LINKLPU, OWNERLPU, UR_KSG, NPP)
  VALUES (4, 'Поликлиника №2', 'Городская поликлиника №2', 'Г', 2, 2, 0, 0, 4, 1, 1, 2, '', 4);
-- The first hospital's folder under the transport root that "Выгрузить всех" delivers its
-- packages into (tolvek.ini [Region] TransportFolder; scripts/run makes it in the data folder).
UPDATE LPU SET UPLOAD_DIR = 'OKB' WHERE ID = 1;

INSERT INTO LPU_MCOD (LPU_ID, MCOD, NAME) VALUES (1, '340001', 'Областная клиническая больница');
INSERT INTO LPU_MCOD (LPU_ID, MCOD, NAME) VALUES (2, '340002', 'Городская больница №1');
INSERT INTO LPU_MCOD (LPU_ID, MCOD, NAME) VALUES (3, '340003', 'Заречная центральная районная больница');
INSERT INTO LPU_MCOD (LPU_ID, MCOD, NAME) VALUES (4, '340004', 'Городская поликлиника №2');

INSERT INTO DBVERSIONS (DBVER) VALUES ('WxUpd!_2018.05.04_0000652');

-- Each hospital's report folders under the month folder, one per type of stay.
UPDATE LPU SET DIR = 'OKB', DIRDN = 'OKB_DN', DIRDOM = 'OKB_DOM', DIRDNST = 'OKB_DS' WHERE ID = 1;
UPDATE LPU SET DIR = 'GB1', DIRDN = 'GB1_DN', DIRDOM = 'GB1_DOM', DIRDNST = 'GB1_DS' WHERE ID = 2;
UPDATE LPU SET DIR = 'ZCRB', DIRDN = 'ZCRB_DN', DIRDOM = 'ZCRB_DOM', DIRDNST = 'ZCRB_DS' WHERE ID = 3;
UPDATE LPU SET DIRDN = 'POL2_DN' WHERE ID = 4;
COMMIT;
