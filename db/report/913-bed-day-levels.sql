-- Bed-days by bed profile and level of care for the bed-day plan execution of the years before
-- 2010, and the plan rows it compares them with.
--
-- The level of a treatment stage is the one its price was computed at (MTL.UR_COST: 1 district,
-- 3 city, 4 regional, 5 federal), given as "3" Р, "4" Г, "5" К (federal care counts at К); a stage
-- priced without a level takes the default level the caller passes (the hospital's own), as in
-- the other level procedures of the analyses. Intensive-care days (MTL.INTENSIV) count from
-- the reports ending on or after 01.08.2004: before it the column was a yes/no mark.

-- The profile list of the MES codes: a MES code of seven digits carries its bed profile in its
-- second and third digit, and every ОМС bed profile names the MES profile it belongs to
-- (PROFIL.PROF_MES); the list's name is the names of its bed profiles.
create view PROF_MES (TIP, PROF_MES) as
  select cast(trim(p.PROF_MES) as integer), cast(list(distinct trim(p.NAME), ', ') as varchar(250))
    from PROFIL p
   where trim(p.PROF_MES) similar to '[0-9]{1,9}'
   group by 1;

set term ^ ;

-- One row per treatment stage of the report P_REPN whose payment kind is OP1 or OP2: its ОМС
-- bed profile (PR_OMS), level, bed-days (KD), bed-days paid (KDOMS), intensive-care days, and
-- the cost of its main disease (OCNCOST) and of its accompanying diseases (DOPCOST). P_DATE is
-- the report's last day.
create procedure SP_GETKDBYLEVEL (P_REPN integer, P_DEFLEV varchar(1), P_DATE date, OP1 integer, OP2 integer)
returns (RPRF integer, RUROV varchar(1), RKD integer, RKDOMS integer, RINTENSIV integer,
         ROCNCOST numeric(15,2), RDOPCOST numeric(15,2))
as
begin
  for select m.PR_OMS,
             case coalesce(m.UR_COST, 0) when 1 then '3' when 3 then '4' when 4 then '5' when 5 then '5'
               else :P_DEFLEV end,
             coalesce(m.KD, 0), coalesce(m.KDOMS, 0),
             iif(:P_DATE >= date '2004-08-01', coalesce(m.INTENSIV, 0), 0),
             coalesce(m.OCNCOST, 0), coalesce(m.DOPCOST, 0)
        from MTL m
       where m.REPN = :P_REPN and m.OPLAT in (:OP1, :OP2)
        into :RPRF, :RUROV, :RKD, :RKDOMS, :RINTENSIV, :ROCNCOST, :RDOPCOST
  do
    suspend;
end^

-- One row per ОМС treatment stage (payment kind 1) of any report whose MES code has seven
-- digits: the report, the bed profile of the code (its second and third digit), the level as
-- above, the age group of the code (its fourth digit: 1 adults, 2 children), the bed-days, the
-- bed-days paid and the intensive-care days. The caller picks its reports by RREPN.
create procedure SP_GETKDBYLEVEL_MES (P_DEFLEV varchar(1))
returns (RREPN integer, RPRF integer, RUROV varchar(1), RVOZR integer, RKD integer, RKDOMS integer,
         RINTENSIV integer)
as
  declare variable kod varchar(15);
begin
  for select m.REPN, trim(m.KOD_MES),
             case coalesce(m.UR_COST, 0) when 1 then '3' when 3 then '4' when 4 then '5' when 5 then '5'
               else :P_DEFLEV end,
             coalesce(m.KD, 0), coalesce(m.KDOMS, 0),
             iif(r.DATE_END >= date '2004-08-01', coalesce(m.INTENSIV, 0), 0)
        from MTL m join REPORTS r on r.REPN = m.REPN
       where m.OPLAT = 1 and trim(m.KOD_MES) similar to '[0-9]{7}'
        into :RREPN, :kod, :RUROV, :RKD, :RKDOMS, :RINTENSIV
  do
  begin
    RPRF = cast(substring(kod from 2 for 2) as integer);
    RVOZR = cast(substring(kod from 4 for 1) as integer);
    suspend;
  end
end^

-- The plan rows of hospital P_LPU, type of stay P_TS and payment kind P_OPL whose ОМС bed
-- profile belongs to the MES profile P_PRF (PROFIL.PROF_MES): the annual planned bed-days at
-- the levels Р, Г, К and the plan row's bed profile (RPROMS).
create procedure SP_GETKDPLAN (P_LPU integer, P_PRF integer, P_TS integer, P_OPL integer)
returns (RRY integer, RGY integer, RKY integer, RPROMS integer)
as
begin
  for select coalesce(pi.RY, 0), coalesce(pi.GY, 0), coalesce(pi.KY, 0), pi.PROFILE
        from PLANINDEX pi join PROFIL p on p.TIP_PROF = pi.PROFILE
       where pi.LPU = :P_LPU and pi.TS = :P_TS and pi.OPLAT = :P_OPL and coalesce(pi.NSZ, 0) = 0
         and iif(trim(p.PROF_MES) similar to '[0-9]{1,9}', cast(trim(p.PROF_MES) as integer), -1) = :P_PRF
        into :RRY, :RGY, :RKY, :RPROMS
  do
    suspend;
end^

set term ; ^
