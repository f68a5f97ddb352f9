-- The doctor's actions coded for the accompanying diseases of treatment stages, for the
-- experts' analysis of doctor-action codes.
--
-- For every treatment stage of the accepted reports of hospital P_LPU whose period starts from
-- P_DB to P_DE, of type of stay P_TS and payment kind P_VID_OP:
--   one stage row: RID = 0, RACC = the number of its accompanying diseases (ACCOMP1..ACCOMP3
--   filled), OPL = the stage's payment kind;
--   one row per accompanying disease: RID = its place 1..3, RKLD = the action code of the
--   disease (ACCOMP_L1..ACCOMP_L3: 1 consultation, 2 treatment, 4 diagnostics and their sums),
--   RK, RL, RD = 1 when the code holds a consultation, a treatment, a diagnostics; a code
--   outside 1..7 (or none, as 0) sets none of the three. Reports that end before 01.08.2004
--   used the older order of the codes (1 diagnostics, 2 consultation, 4 treatment): their
--   codes are turned into the present ones.

set term ^ ;

create procedure SP_DOCACTION (P_LPU integer, P_DB date, P_DE date, P_TS integer, P_VID_OP integer)
returns (RID integer, RACC integer, RK smallint, RL smallint, RD smallint, RKLD integer, OPL integer)
as
  declare variable acc1 varchar(7);
  declare variable acc2 varchar(7);
  declare variable acc3 varchar(7);
  declare variable l1 integer;
  declare variable l2 integer;
  declare variable l3 integer;
  declare variable old_codes smallint;
  declare variable i integer;
  declare variable acc varchar(7);
  declare variable code integer;
begin
  for select nullif(trim(m.ACCOMP1), ''), nullif(trim(m.ACCOMP2), ''), nullif(trim(m.ACCOMP3), ''),
             m.ACCOMP_L1, m.ACCOMP_L2, m.ACCOMP_L3, m.OPLAT,
             iif(r.DATE_END < date '2004-08-01', 1, 0)
        from REPORTS r join MTL m on m.REPN = r.REPN
       where r.LPU = :P_LPU and r.SEE1 = 1 and r.SEE2 = 1 and r.DATE_BEG >= :P_DB and r.DATE_BEG <= :P_DE
         and r.TIP_STAC = :P_TS and r.OPLAT = :P_VID_OP
        into :acc1, :acc2, :acc3, :l1, :l2, :l3, :OPL, :old_codes
  do
  begin
    RID = 0;
    RACC = iif(acc1 is null, 0, 1) + iif(acc2 is null, 0, 1) + iif(acc3 is null, 0, 1);
    RK = null; RL = null; RD = null; RKLD = null;
    suspend;
    RACC = null;
    i = 1;
    while (i <= 3) do
    begin
      acc = decode(i, 1, acc1, 2, acc2, acc3);
      if (acc is not null) then
      begin
        code = coalesce(decode(i, 1, l1, 2, l2, l3), 0);
        if (old_codes = 1 and code between 1 and 7) then
          code = iif(bin_and(code, 2) > 0, 1, 0) + iif(bin_and(code, 4) > 0, 2, 0) + iif(bin_and(code, 1) > 0, 4, 0);
        RID = i;
        RKLD = code;
        RK = iif(code between 1 and 7 and bin_and(code, 1) > 0, 1, 0);
        RL = iif(code between 1 and 7 and bin_and(code, 2) > 0, 1, 0);
        RD = iif(code between 1 and 7 and bin_and(code, 4) > 0, 1, 0);
        suspend;
      end
      i = i + 1;
    end
  end
end^

set term ; ^
