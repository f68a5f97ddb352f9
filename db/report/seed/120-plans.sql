-- The year's plan of the first hospital (round-the-clock stays), so that the plan analyses
-- and the health authority's report 1 have a plan to set the received reports against:
-- bed days, hospitalisations and money at its level of care Р, for ОМС and the budget.

INSERT INTO PLANINDEX (LPU, OPLAT, TS, PROFILE, NSZ, RY, SY, GY, KY, PG_RY, PG_SY, PG_GY, PG_KY,
                       SUM_RY, SUM_SY, SUM_GY, SUM_KY, GR_COST, GS_COST, GG_COST, GK_COST,
                       YEARMIDBED, KID_BED, YEARWORKBED, YEARS, DATEFROM, DATETO)
  VALUES (1, 1, 1, 1, 0, 3300, 0, 0, 0, 330, 0, 0, 0, 4950000.00, 0, 0, 0, 15000.00, 0, 0, 0,
          10, 0, 330, 2018, '2018-01-01', '2018-12-31');
INSERT INTO PLANINDEX (LPU, OPLAT, TS, PROFILE, NSZ, RY, SY, GY, KY, PG_RY, PG_SY, PG_GY, PG_KY,
                       SUM_RY, SUM_SY, SUM_GY, SUM_KY, GR_COST, GS_COST, GG_COST, GK_COST,
                       YEARMIDBED, KID_BED, YEARWORKBED, YEARS, DATEFROM, DATETO)
  VALUES (1, 1, 1, 2, 0, 2640, 0, 0, 0, 330, 0, 0, 0, 4950000.00, 0, 0, 0, 15000.00, 0, 0, 0,
          8, 0, 330, 2018, '2018-01-01', '2018-12-31');
INSERT INTO PLANINDEX (LPU, OPLAT, TS, PROFILE, NSZ, RY, SY, GY, KY, PG_RY, PG_SY, PG_GY, PG_KY,
                       SUM_RY, SUM_SY, SUM_GY, SUM_KY, GR_COST, GS_COST, GG_COST, GK_COST,
                       YEARMIDBED, KID_BED, YEARWORKBED, YEARS, DATEFROM, DATETO)
  VALUES (1, 1, 1, 3, 0, 1650, 0, 0, 0, 165, 0, 0, 0, 2475000.00, 0, 0, 0, 15000.00, 0, 0, 0,
          5, 5, 330, 2018, '2018-01-01', '2018-12-31');
INSERT INTO PLANINDEX (LPU, OPLAT, TS, PROFILE, NSZ, RY, SY, GY, KY, PG_RY, PG_SY, PG_GY, PG_KY,
                       SUM_RY, SUM_SY, SUM_GY, SUM_KY, GR_COST, GS_COST, GG_COST, GK_COST,
                       YEARMIDBED, KID_BED, YEARWORKBED, YEARS, DATEFROM, DATETO)
  VALUES (1, 2, 1, 1, 0, 660, 0, 0, 0, 66, 0, 0, 0, 594000.00, 0, 0, 0, 9000.00, 0, 0, 0,
          2, 0, 330, 2018, '2018-01-01', '2018-12-31');

-- The months of each row, the year's figures spread evenly.
EXECUTE PROCEDURE SET_PLAN2MONTH;
COMMIT;
