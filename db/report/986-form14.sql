-- Form 14-МЕД: the work of the hospitals under ОМС in a period, per hospital and kind of care.

set term ^ ;

-- One row per hospital group (GP_LPU, the hospital's LPU_GRPS, 0 when it has none), hospital
-- (LPU_ID, LPU its name) and kind of care P_TP, ordered so: kind 1 round-the-clock care (type of
-- stay 1), kind 2 the day hospitals at a polyclinic and at home (types 2 and 3), kind 3 the day
-- hospital at a hospital (type 4). Only the hospitals whose id stands in LPU_LIST between commas
-- (",25,31,") when the list is not empty. Accepted reports whose period starts from P_DB to P_DE.
--   KOL, KD, SUM_LECH        cases (distinct STACION rows), bed days paid (KDOMS) and cost
--                            (OCNCOST) of the stages of ОМС and rehabilitation (kinds 1 and 7);
--   _CHILD, _TRUD, _INOGR    the same for patients under 18, of working age (men 16-59, women
--                            16-54) and for out-of-territory residents (report INOGOR '1');
--   KOL_REABIL, KD_REABIL, SUM_REABIL   the rehabilitation part (kind 7);
--   KOL_VMP.., KD_VMP.., SUM_VMP..      high-tech care (kind 6), _I its out-of-territory part;
--   ECO_KOLM, ECO_KOLI, ECO_SUMM, ECO_SUMI   in-vitro fertilisation cases (ОМС cases with a
--                            MAKED_ECO row) and their cost, local and out-of-territory residents.
create procedure BUILD_F14 (P_DB date, P_DE date, LPU_LIST varchar(4000))
returns (LPU varchar(100), LPU_ID integer, GP_LPU integer, P_TP integer,
         KOL integer, KOL_CHILD integer, KOL_TRUD integer, KOL_REABIL integer, KOL_INOGR integer,
         KD integer, KD_CHILD integer, KD_TRUD integer, KD_REABIL integer, KD_INOGR integer,
         SUM_LECH numeric(15,2), SUM_LECH_CHILD numeric(15,2), SUM_LECH_TRUD numeric(15,2),
         SUM_REABIL numeric(15,2), SUM_LECH_INOGR numeric(15,2),
         KOL_VMP integer, KOL_VMP_CHILD integer, KOL_VMP_TRUD integer, KOL_VMP_I integer,
         KD_VMP integer, KD_VMP_CHILD integer, KD_VMP_TRUD integer, KD_VMP_I integer,
         SUM_VMP numeric(15,2), SUM_VMP_CHILD numeric(15,2), SUM_VMP_TRUD numeric(15,2), SUM_VMP_I numeric(15,2),
         ECO_KOLM integer, ECO_KOLI integer, ECO_SUMM numeric(15,2), ECO_SUMI numeric(15,2))
as
begin
  for select x.NAME, x.LPU, x.GRP, x.KIND,
      count(distinct iif(x.OMS = 1, x.ID_ILL, null)),
      count(distinct iif(x.OMS = 1 and x.CHILD = 1, x.ID_ILL, null)),
      count(distinct iif(x.OMS = 1 and x.TRUD = 1, x.ID_ILL, null)),
      count(distinct iif(x.OPLAT = 7, x.ID_ILL, null)),
      count(distinct iif(x.OMS = 1 and x.INOG = 1, x.ID_ILL, null)),
      sum(iif(x.OMS = 1, x.KD, 0)), sum(iif(x.OMS = 1 and x.CHILD = 1, x.KD, 0)),
      sum(iif(x.OMS = 1 and x.TRUD = 1, x.KD, 0)), sum(iif(x.OPLAT = 7, x.KD, 0)),
      sum(iif(x.OMS = 1 and x.INOG = 1, x.KD, 0)),
      sum(iif(x.OMS = 1, x.COST, 0)), sum(iif(x.OMS = 1 and x.CHILD = 1, x.COST, 0)),
      sum(iif(x.OMS = 1 and x.TRUD = 1, x.COST, 0)), sum(iif(x.OPLAT = 7, x.COST, 0)),
      sum(iif(x.OMS = 1 and x.INOG = 1, x.COST, 0)),
      count(distinct iif(x.OPLAT = 6, x.ID_ILL, null)),
      count(distinct iif(x.OPLAT = 6 and x.CHILD = 1, x.ID_ILL, null)),
      count(distinct iif(x.OPLAT = 6 and x.TRUD = 1, x.ID_ILL, null)),
      count(distinct iif(x.OPLAT = 6 and x.INOG = 1, x.ID_ILL, null)),
      sum(iif(x.OPLAT = 6, x.KD, 0)), sum(iif(x.OPLAT = 6 and x.CHILD = 1, x.KD, 0)),
      sum(iif(x.OPLAT = 6 and x.TRUD = 1, x.KD, 0)), sum(iif(x.OPLAT = 6 and x.INOG = 1, x.KD, 0)),
      sum(iif(x.OPLAT = 6, x.COST, 0)), sum(iif(x.OPLAT = 6 and x.CHILD = 1, x.COST, 0)),
      sum(iif(x.OPLAT = 6 and x.TRUD = 1, x.COST, 0)), sum(iif(x.OPLAT = 6 and x.INOG = 1, x.COST, 0)),
      count(distinct iif(x.ECO = 1 and x.INOG = 0, x.ID_ILL, null)),
      count(distinct iif(x.ECO = 1 and x.INOG = 1, x.ID_ILL, null)),
      sum(iif(x.ECO = 1 and x.INOG = 0, x.COST, 0)), sum(iif(x.ECO = 1 and x.INOG = 1, x.COST, 0))
    from (select l.NAME, r.LPU, coalesce(l.LPU_GRPS, 0) GRP,
                 case r.TIP_STAC when 1 then 1 when 4 then 3 else 2 end KIND,
                 s.ID_ILL, m.OPLAT, iif(m.OPLAT in (1, 7), 1, 0) OMS,
                 iif(s.VOZRAST < 18, 1, 0) CHILD,
                 iif(s.VOZRAST >= 16 and s.VOZRAST <= iif(s.POL = 1, 59, 54), 1, 0) TRUD,
                 iif(r.INOGOR = '1', 1, 0) INOG,
                 iif(m.OPLAT = 1 and exists (select 1 from MAKED_ECO e where e.ID_ILL = s.ID_ILL), 1, 0) ECO,
                 coalesce(m.KDOMS, 0) KD, coalesce(m.OCNCOST, 0) COST
            from REPORTS r
            join LPU l on l.ID = r.LPU
            join STACION s on s.REPN = r.REPN
            join MTL m on m.ID_ILL = s.ID_ILL and m.OPLAT = r.OPLAT
           where r.SEE1 = 1 and r.SEE2 = 1 and r.OPLAT in (1, 6, 7) and r.DATE_BEG between :P_DB and :P_DE
             and (coalesce(:LPU_LIST, '') = '' or position(',' || r.LPU || ',' in :LPU_LIST) > 0)) x
    group by x.GRP, x.LPU, x.NAME, x.KIND
    order by x.GRP, x.LPU, x.KIND
    into :LPU, :LPU_ID, :GP_LPU, :P_TP,
         :KOL, :KOL_CHILD, :KOL_TRUD, :KOL_REABIL, :KOL_INOGR,
         :KD, :KD_CHILD, :KD_TRUD, :KD_REABIL, :KD_INOGR,
         :SUM_LECH, :SUM_LECH_CHILD, :SUM_LECH_TRUD, :SUM_REABIL, :SUM_LECH_INOGR,
         :KOL_VMP, :KOL_VMP_CHILD, :KOL_VMP_TRUD, :KOL_VMP_I,
         :KD_VMP, :KD_VMP_CHILD, :KD_VMP_TRUD, :KD_VMP_I,
         :SUM_VMP, :SUM_VMP_CHILD, :SUM_VMP_TRUD, :SUM_VMP_I,
         :ECO_KOLM, :ECO_KOLI, :ECO_SUMM, :ECO_SUMI
  do
    suspend;
end^

set term ; ^
