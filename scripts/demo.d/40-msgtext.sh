# Message text: archived message bodies (real ones) decoded to plain text in one batch
msgtext_data="$top/apps/desktop/native/apple-apps/AppleMessageText/tests/testdata"
msgtext_hex() { od -An -tx1 -v "$msgtext_data/$1.bin" | tr -d ' \n'; }
ask msgtext-helper "{\"records\":[{\"guid\":\"short\",\"hex\":\"$(msgtext_hex mit_short)\"},{\"guid\":\"emoji\",\"hex\":\"$(msgtext_hex mit_emoji)\"},{\"guid\":\"medium\",\"hex\":\"$(msgtext_hex mit_medium)\"},{\"guid\":\"not-an-archive\",\"hex\":\"$(msgtext_hex mit_neg_not_typedstream)\"},{\"guid\":\"not-hex\",\"hex\":\"0xZZ\"}]}"
ask msgtext-helper '{"records":[{"guid":"same","hex":""},{"guid":"same","hex":""}]}'
ask msgtext-helper '[]'
