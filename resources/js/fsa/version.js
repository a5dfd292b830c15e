// The version of the program's scripts for the registry pages.
window.zrn_fsa_version = '1.0';
