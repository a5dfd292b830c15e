# files of data/codecs/
