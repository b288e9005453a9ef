uses 'Nowhere.pas', 'Other.pas';
begin
end.