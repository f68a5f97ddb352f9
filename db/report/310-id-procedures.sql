-- New keys of reports, cases and stages. Each comes from its own sequence, so numbers are
-- never repeated and always grow, whatever the number of connections asking at once
-- (a sequence step is outside every transaction).

create sequence GEN_REPN;
create sequence GEN_ID_ILL;
create sequence GEN_MTL_ID;

set term ^ ;

create procedure GETREPN
returns (RREPN integer)
as
begin
  RREPN = next value for GEN_REPN;
  suspend;
end^

create procedure GETID_ILL
returns (RID_ILL integer)
as
begin
  RID_ILL = next value for GEN_ID_ILL;
  suspend;
end^

create procedure GETMTL_ID
returns (MTL_ID integer)
as
begin
  MTL_ID = next value for GEN_MTL_ID;
  suspend;
end^

set term ; ^

-- Whoever runs the intake steps the keys through these alone (the roles hold no right on the
-- sequences themselves).
GRANT USAGE ON SEQUENCE GEN_REPN TO PROCEDURE GETREPN;
GRANT USAGE ON SEQUENCE GEN_ID_ILL TO PROCEDURE GETID_ILL;
GRANT USAGE ON SEQUENCE GEN_MTL_ID TO PROCEDURE GETMTL_ID;
