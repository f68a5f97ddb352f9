-- The additional payments of the economists' analyses: a parent staying in hospital with a
-- child, and the treatment of war veterans. Both take the accepted ОМС reports (payment kind 1,
-- stages of that kind) whose period starts from P_DB to P_DE, of one hospital (P_GRPS = -1,
-- P_LPU), of a hospital group (P_GRPS 1..5 on LPU_GRPS) or of every hospital (P_GRPS = 0).

set term ^ ;

-- One row per treatment stage with a parent's joint stay (APP_KD days above 0): the stage's
-- bed profile (PR_OMS) and the parent's days and their price (APP_COST) in the columns of the
-- stage's level of care: the level the stage was priced at (UR_COST 1 Р, 3 Г, 4 and 5 К),
-- else the hospital's level (LPU.UROV), else Р.
create procedure GET_MOTHER (P_GRPS integer, P_LPU integer, P_DB date, P_DE date)
returns (PRF integer, RYKD integer, RYSUM numeric(15,2), GYKD integer, GYSUM numeric(15,2),
         KYKD integer, KYSUM numeric(15,2))
as
  declare variable lev varchar(1);
  declare variable kd integer;
  declare variable cost numeric(15,2);
begin
  for select m.PR_OMS,
             case coalesce(m.UR_COST, 0) when 1 then 'Р' when 3 then 'Г' when 4 then 'К' when 5 then 'К'
               else coalesce(nullif(trim(l.UROV), ''), 'Р') end,
             m.APP_KD, coalesce(m.APP_COST, 0)
        from REPORTS r join LPU l on l.ID = r.LPU join MTL m on m.REPN = r.REPN and m.OPLAT = r.OPLAT
       where r.SEE1 = 1 and r.SEE2 = 1 and r.OPLAT = 1 and r.DATE_BEG >= :P_DB and r.DATE_BEG <= :P_DE
         and ((:P_GRPS = -1 and r.LPU = :P_LPU) or :P_GRPS = 0 or (:P_GRPS > 0 and l.LPU_GRPS = :P_GRPS))
         and coalesce(m.APP_KD, 0) > 0
        into :PRF, :lev, :kd, :cost
  do
  begin
    RYKD = null; RYSUM = null; GYKD = null; GYSUM = null; KYKD = null; KYSUM = null;
    if (lev = 'Г') then
    begin
      GYKD = kd; GYSUM = cost;
    end
    else if (lev = 'К') then
    begin
      KYKD = kd; KYSUM = cost;
    end
    else
    begin
      RYKD = kd; RYSUM = cost;
    end
    suspend;
  end
end^

-- One row per bed profile, in profile order, of the stages of the cases of war veterans
-- (STACION.VOV above 0) whose person (surname, name, patronymic, birth date) is in the
-- veterans' register VETERAN: the bed-days paid (KDOMS) and the stages' cost (OCNCOST).
create procedure VOV_ANALIZ (P_GRPS integer, P_LPU integer, P_DB date, P_DE date)
returns (PRF integer, KD integer, COST numeric(15,2))
as
begin
  for select m.PR_OMS, cast(sum(coalesce(m.KDOMS, 0)) as integer), sum(coalesce(m.OCNCOST, 0))
        from REPORTS r join LPU l on l.ID = r.LPU join STACION s on s.REPN = r.REPN
             join MTL m on m.ID_ILL = s.ID_ILL and m.OPLAT = r.OPLAT
       where r.SEE1 = 1 and r.SEE2 = 1 and r.OPLAT = 1 and r.DATE_BEG >= :P_DB and r.DATE_BEG <= :P_DE
         and ((:P_GRPS = -1 and r.LPU = :P_LPU) or :P_GRPS = 0 or (:P_GRPS > 0 and l.LPU_GRPS = :P_GRPS))
         and coalesce(s.VOV, 0) > 0
         and exists (select 1 from VETERAN v
                      where v.DR = s.DR and upper(trim(v.FAMILY)) = upper(trim(s.FAMILY))
                        and upper(trim(v.NAME)) = upper(trim(s.NAME))
                        and upper(trim(coalesce(v.FATHER, ''))) = upper(trim(coalesce(s.FATHER, ''))))
       group by m.PR_OMS
       order by m.PR_OMS
        into :PRF, :KD, :COST
  do
    suspend;
end^

set term ; ^
