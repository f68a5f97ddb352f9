-- Bed-days and costs of a report by level of care, for the register analyses. The level of a
-- treatment stage is the one its price was computed at (MTL.UR_COST: 1 district, 3 city,
-- 4 regional, 5 federal), given as the analyses count levels: "3" Р, "4" Г, "5" К (federal care
-- counts at К); a stage priced without a level takes the default level the caller passes
-- (the hospital's own).

set term ^ ;

-- One row per treatment stage of the report P_REPN whose payment kind is OP1 or OP2: its level,
-- its bed-days (KD), the cost of its main disease (OCNCOST) and of its accompanying diseases
-- (DOPCOST); empty amounts as 0. P_DATE is the day the caller's period ends.
create procedure SP_GETCOPBYLEVEL (P_REPN integer, P_DEFLEV varchar(1), P_DATE date, OP1 integer, OP2 integer)
returns (RUROV varchar(1), RKD integer, ROCNCOST numeric(15,2), RDOPCOST numeric(15,2))
as
begin
  for select case coalesce(m.UR_COST, 0) when 1 then '3' when 3 then '4' when 4 then '5' when 5 then '5'
               else :P_DEFLEV end,
             coalesce(m.KD, 0), coalesce(m.OCNCOST, 0), coalesce(m.DOPCOST, 0)
        from MTL m
       where m.REPN = :P_REPN and m.OPLAT in (:OP1, :OP2)
        into :RUROV, :RKD, :ROCNCOST, :RDOPCOST
  do
    suspend;
end^

-- One row per treatment stage of the accepted reports of hospital P_LPU whose period starts
-- from P_DB to P_DE, of type of stay P_TS and payment kind P_OPLAT, of the residences P_INOGOR
-- and P_INOGOR1 ("0" local, "1" out of territory): the report's first day, the stage's bed
-- profile, its level and its bed-days (KD).
create procedure SP_GETKDBYLEVELLPU (P_LPU integer, P_DB date, P_DE date, P_DEFLEV varchar(1), P_TS integer,
  P_INOGOR varchar(1), P_OPLAT integer, P_INOGOR1 varchar(1))
returns (RDMONTH date, RPRF integer, RUROV varchar(1), RKD integer)
as
begin
  for select cast(r.DATE_BEG as date), m.PR_OMS,
             case coalesce(m.UR_COST, 0) when 1 then '3' when 3 then '4' when 4 then '5' when 5 then '5'
               else :P_DEFLEV end,
             coalesce(m.KD, 0)
        from REPORTS r join MTL m on m.REPN = r.REPN and m.OPLAT = r.OPLAT
       where r.LPU = :P_LPU and r.SEE1 = 1 and r.SEE2 = 1 and r.DATE_BEG >= :P_DB and r.DATE_BEG <= :P_DE
         and r.TIP_STAC = :P_TS and r.OPLAT = :P_OPLAT and r.INOGOR in (:P_INOGOR, :P_INOGOR1)
        into :RDMONTH, :RPRF, :RUROV, :RKD
  do
    suspend;
end^

set term ; ^
