# pymodules/zrnreport/
