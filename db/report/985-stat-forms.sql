-- Procedures of the statistical forms of the report window: ОМС 10 (insured citizens), ЭКОН 10
-- (bill counts), ЭКОН 12 (volumes of the territorial programme) and form 14-МЕД.
-- Every figure is taken from accepted reports (SEE1 = SEE2 = 1) whose period starts within
-- the dates given (REPORTS.DATE_BEG between the two dates).

set term ^ ;

-- ОМС 10: per hospital, the treatment stages of ОМС (report and stage payment kind 1) of the
-- period, all types of stay (ALL_MTL), and the share in per cent, to two decimals, of the
-- stages of the patients insured by the insurers 2778 (SMO_2778) and 2779 (SMO_2779).
create procedure SP_OMS10 (P_DB date, P_DE date)
returns (LPU_NAME varchar(100), ALL_MTL integer, SMO_2778 numeric(9,2), SMO_2779 numeric(9,2), LPU_ID integer)
as
declare variable N2778 integer;
declare variable N2779 integer;
begin
  -- The stages are counted per hospital before its name is joined: grouped by the name as
  -- well, every stage of the period was sorted with the hundred characters of the name.
  for select x.LPU, l.NAME, x.ALL_MTL, x.N2778, x.N2779
        from (select r.LPU, count(*) ALL_MTL,
                     sum(iif(s.POLIS = '2778', 1, 0)) N2778, sum(iif(s.POLIS = '2779', 1, 0)) N2779
                from REPORTS r
                join MTL m on m.REPN = r.REPN and m.OPLAT = 1
                join STACION s on s.ID_ILL = m.ID_ILL
               where r.SEE1 = 1 and r.SEE2 = 1 and r.OPLAT = 1 and r.DATE_BEG between :P_DB and :P_DE
               group by r.LPU) x
        join LPU l on l.ID = x.LPU
       order by x.LPU
        into :LPU_ID, :LPU_NAME, :ALL_MTL, :N2778, :N2779
  do
  begin
    -- The quotient keeps the scale of its dividend and is cut, not rounded: it is taken at
    -- four decimals and rounded to the two of the result (2 of 3: 66.67, not 66.6).
    SMO_2778 = cast(cast(:N2778 as numeric(18,4)) * 100 / :ALL_MTL as numeric(9,2));
    SMO_2779 = cast(cast(:N2779 as numeric(18,4)) * 100 / :ALL_MTL as numeric(9,2));
    suspend;
  end
end^

-- ЭКОН 10: per hospital, the bills (treated cases, one per STACION row) of the type of stay TS
-- in the reports of the payment kinds OPLAT1..OPLAT3 (0 takes no kind): SUMM all of them, MEST
-- those of the local residents' reports (INOGOR '0'), INGOR those of the out-of-territory
-- residents' reports (INOGOR '1'). Hospitals without a bill are not listed.
create procedure GET_KOL_BOL (TS integer, PDB date, PDE date, OPLAT1 integer, OPLAT2 integer, OPLAT3 integer)
returns (LPU_NAME varchar(100), SUMM integer, MEST integer, INGOR integer, LPU_ID integer)
as
begin
  for select r.LPU, l.NAME, count(*), sum(iif(r.INOGOR = '0', 1, 0)), sum(iif(r.INOGOR = '1', 1, 0))
        from REPORTS r
        join LPU l on l.ID = r.LPU
        join STACION s on s.REPN = r.REPN
       where r.SEE1 = 1 and r.SEE2 = 1 and r.TIP_STAC = :TS and r.DATE_BEG between :PDB and :PDE
         and r.OPLAT in (:OPLAT1, :OPLAT2, :OPLAT3) and r.OPLAT <> 0
       group by r.LPU, l.NAME
       order by r.LPU
        into :LPU_ID, :LPU_NAME, :SUMM, :MEST, :INGOR
  do
    suspend;
end^

-- ЭКОН 12: one row for hospital P_LPU (0: all hospitals). Per kind of care, _KD the bed days
-- paid (sum of KDOMS of the stages of the report's own payment kind), _ZK the finished cases
-- (distinct STACION rows) and _BOL the patients (distinct by surname, name, patronymic and
-- birth date). Kinds: STAC1 round-the-clock care of ОМС and rehabilitation (payment kinds 1
-- and 7), SPEC round-the-clock high-tech care (kind 6), STACDN all day hospitals (types of
-- stay 2, 3, 4; kinds 1, 6, 7), STAC2, STAC3, STAC4 each type of stay of the day hospitals.
create procedure SP_ECON12 (P_DB date, P_DE date, P_LPU integer)
returns (STAC1_KD integer, STAC1_ZK integer, STAC1_BOL integer,
         SPEC_KD integer, SPEC_ZK integer, SPEC_BOL integer,
         STACDN_KD integer, STACDN_ZK integer, STACDN_BOL integer,
         STAC2_KD integer, STAC2_ZK integer, STAC2_BOL integer,
         STAC3_KD integer, STAC3_ZK integer, STAC3_BOL integer,
         STAC4_KD integer, STAC4_ZK integer, STAC4_BOL integer)
as
declare variable K integer;
declare variable OP_A integer;
declare variable OP_B integer;
declare variable KD integer;
declare variable ZK integer;
declare variable BOL integer;
begin
  -- Round-the-clock care: ОМС and rehabilitation (STAC1), then high-tech (SPEC), a pass each
  -- over its own cases.
  K = 1;
  while (K <= 2) do
  begin
    OP_A = decode(K, 1, 1, 6);
    OP_B = decode(K, 1, 7, 6);
    select coalesce(sum(x.KD), 0), count(*), count(distinct x.PERSON)
      from (select (select sum(coalesce(m.KDOMS, 0)) from MTL m where m.ID_ILL = s.ID_ILL and m.OPLAT = r.OPLAT) KD,
                   upper(coalesce(s.FAMILY, '')) || '|' || upper(coalesce(s.NAME, '')) || '|'
                     || upper(coalesce(s.FATHER, '')) || '|' || coalesce(cast(s.DR as varchar(10)), '') PERSON
              from REPORTS r join STACION s on s.REPN = r.REPN
             where r.SEE1 = 1 and r.SEE2 = 1 and r.DATE_BEG between :P_DB and :P_DE
               and (r.LPU = :P_LPU or :P_LPU = 0)
               and r.TIP_STAC = 1 and r.OPLAT in (:OP_A, :OP_B)) x
      into :KD, :ZK, :BOL;
    if (K = 1) then begin STAC1_KD = KD; STAC1_ZK = ZK; STAC1_BOL = BOL; end
    else begin SPEC_KD = KD; SPEC_ZK = ZK; SPEC_BOL = BOL; end
    K = K + 1;
  end
  -- The day hospitals, all of them (STACDN) and each type of stay, in one pass: a pass for all
  -- and one for each type read every case twice and looked up its stages twice.
  select coalesce(sum(x.KD), 0), count(*), count(distinct x.PERSON),
         coalesce(sum(iif(x.TIP_STAC = 2, x.KD, null)), 0), count(iif(x.TIP_STAC = 2, 1, null)),
         count(distinct iif(x.TIP_STAC = 2, x.PERSON, null)),
         coalesce(sum(iif(x.TIP_STAC = 3, x.KD, null)), 0), count(iif(x.TIP_STAC = 3, 1, null)),
         count(distinct iif(x.TIP_STAC = 3, x.PERSON, null)),
         coalesce(sum(iif(x.TIP_STAC = 4, x.KD, null)), 0), count(iif(x.TIP_STAC = 4, 1, null)),
         count(distinct iif(x.TIP_STAC = 4, x.PERSON, null))
    from (select r.TIP_STAC,
                 (select sum(coalesce(m.KDOMS, 0)) from MTL m where m.ID_ILL = s.ID_ILL and m.OPLAT = r.OPLAT) KD,
                 upper(coalesce(s.FAMILY, '')) || '|' || upper(coalesce(s.NAME, '')) || '|'
                   || upper(coalesce(s.FATHER, '')) || '|' || coalesce(cast(s.DR as varchar(10)), '') PERSON
            from REPORTS r join STACION s on s.REPN = r.REPN
           where r.SEE1 = 1 and r.SEE2 = 1 and r.DATE_BEG between :P_DB and :P_DE
             and (r.LPU = :P_LPU or :P_LPU = 0)
             and r.TIP_STAC between 2 and 4 and r.OPLAT in (1, 6, 7)) x
    into :STACDN_KD, :STACDN_ZK, :STACDN_BOL, :STAC2_KD, :STAC2_ZK, :STAC2_BOL,
         :STAC3_KD, :STAC3_ZK, :STAC3_BOL, :STAC4_KD, :STAC4_ZK, :STAC4_BOL;
  suspend;
end^

set term ; ^
