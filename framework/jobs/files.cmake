# files of framework/jobs/
